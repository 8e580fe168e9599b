#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

std::string temp_dir() {
  char pattern[] = "/tmp/zirko-rt-test-XXXXXX";
  return mkdtemp(pattern);
}

TEST(RuntimeDir, PathFollowsTheEnvironment) {
  setenv("ZIRKO_RUNTIME_DIR", "/x/own", 1);
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  EXPECT_EQ(runtime_dir_path(), "/x/own");
  unsetenv("ZIRKO_RUNTIME_DIR");
  EXPECT_EQ(runtime_dir_path(), "/run/user/7/zirko");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(runtime_dir_path(), "/tmp/zirko-" + std::to_string(getuid()));
  setenv("ZIRKO_RUNTIME_DIR", "rel", 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(runtime_dir_path(), std::string(cwd) + "/rel");
  unsetenv("ZIRKO_RUNTIME_DIR");
}

TEST(RuntimeDir, CreatesPrivateAndRefusesShared) {
  std::string base = temp_dir();
  std::string dir = base + "/rt";
  std::string error;
  ASSERT_TRUE(runtime_dir_prepare(dir, &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(runtime_dir_prepare(dir, &error)) << "an existing private directory is used";

  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  EXPECT_FALSE(runtime_dir_prepare(dir, &error));
  EXPECT_EQ(error, "the runtime directory " + dir +
                       " may be written by other users; make it private (chmod 700) or set "
                       "ZIRKO_RUNTIME_DIR");

  std::string file = base + "/plain";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_FALSE(runtime_dir_prepare(file, &error));
  EXPECT_EQ(error, "the runtime directory " + file + " is not a directory");

  EXPECT_FALSE(runtime_dir_prepare(base + "/missing/rt", &error));
  EXPECT_EQ(error.rfind("cannot create the runtime directory " + base + "/missing/rt: ", 0), 0u)
      << error;

  if (getuid() == 0) {
    // root can make a directory that belongs to someone else.
    std::string other = base + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(runtime_dir_prepare(other, &error));
    EXPECT_EQ(error, "the runtime directory " + other +
                         " belongs to another user; set ZIRKO_RUNTIME_DIR to a directory of "
                         "your own");
    rmdir(other.c_str());
  }
  rmdir(dir.c_str());
  unlink(file.c_str());
  rmdir(base.c_str());
}

}  // namespace
