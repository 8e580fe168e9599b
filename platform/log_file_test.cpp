#include "platform/log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(LogFile, AppendsStampedLines) {
  char pattern[] = "/tmp/zirko-log-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string path = dir + "/zirko.log";
  log_line("before any log is open");
  ASSERT_TRUE(log_open(path.c_str()));
  log_line("start");
  log_close();
  ASSERT_TRUE(log_open(path.c_str()));
  log_line("unload");
  log_close();
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // "YYYY-MM-DD HH:MM:SS start\nYYYY-MM-DD HH:MM:SS unload\n"
  ASSERT_EQ(text.size(), 20u + 6 + 20 + 7) << text;
  EXPECT_EQ(text.substr(20, 6), "start\n");
  EXPECT_EQ(text.substr(46, 7), "unload\n");
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[13], ':');
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
