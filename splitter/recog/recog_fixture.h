// Test helpers: a configuration and a capture from text, and the window walked over it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/vex_reader.h"

class RecogFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads VEX.CFG from text; fails the test when it does not load.
  void configure(const std::string& config);
  // Opens a capture of these bytes for the window.
  void capture(const std::string& bytes);
  // The next line of the window, or null at the end.
  char* advance();

  std::string dir_;
  VexReader reader_{};
};
