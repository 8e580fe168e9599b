#include "platform/pty_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

TEST(PtyLink, LinksARawSlaveAndSeesItOpenAndClosed) {
  char pattern[] = "/tmp/zirko-pty-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string link = dir + "/tnc";
  ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0) << "a stale link is replaced";
  std::string error;
  int master = pty_create(link.c_str(), &error);
  ASSERT_GE(master, 0) << error;
  EXPECT_FALSE(pty_peer_open(master));

  int slave = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(pty_peer_open(master));
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);

  ASSERT_EQ(write(slave, "\r\x1b", 2), 2);
  char got[4];
  usleep(0);
  ssize_t n = -1;
  for (int i = 0; i < 1000 && n < 2; ++i) {
    n = read(master, got, sizeof got);
    if (n < 2) usleep(1000);
  }
  ASSERT_EQ(n, 2);
  EXPECT_EQ(got[0], '\r') << "CR not translated";
  EXPECT_EQ(got[1], '\x1b');
  close(slave);
  EXPECT_FALSE(pty_peer_open(master));

  pty_remove_link(link.c_str());
  struct stat info {};
  EXPECT_NE(lstat(link.c_str(), &info), 0);
  close(master);

  // Another kind of file at the path is never replaced.
  FILE* f = fopen(link.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(pty_create(link.c_str(), &error), -1);
  EXPECT_EQ(error.rfind("cannot link the pseudo-terminal at " + link + ": ", 0), 0u) << error;
  pty_remove_link(link.c_str());
  EXPECT_EQ(lstat(link.c_str(), &info), 0) << "a plain file stays";
  unlink(link.c_str());
  rmdir(dir.c_str());
}

}  // namespace
