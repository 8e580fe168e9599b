#include "platform/vex_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VexPaths, FindsTheRunningProgram) {
  char path[4096];
  ASSERT_TRUE(vex_program_path(path, sizeof path, nullptr));
  std::string p = path;
  EXPECT_EQ(p.front(), '/');
  EXPECT_NE(p.find("platform_unit_tests"), std::string::npos) << p;
  // A path that does not fit is not cut: it is not known.
  char tiny[4];
  EXPECT_FALSE(vex_program_path(tiny, sizeof tiny, "noslash"));
  EXPECT_STREQ(tiny, "");
}

}  // namespace
