#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

TEST(LocalSocket, ListensConnectsAndKnowsItsPeer) {
  char pattern[] = "/tmp/zirko-sock-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string path = dir + "/int-fd";
  int listener = socket_listen(path.c_str(), 0600);
  ASSERT_GE(listener, 0);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(socket_listen(path.c_str(), 0600), -1) << "the path is taken";
  EXPECT_EQ(socket_accept(listener), -1) << "nobody waits yet";
  EXPECT_FALSE(socket_is_stale(path.c_str()));
  ASSERT_TRUE(fd_wait_readable(listener, 5000));
  fd_close(socket_accept(listener));  // the probe's connection

  int client = socket_connect(path.c_str());
  ASSERT_GE(client, 0);
  ASSERT_TRUE(fd_wait_readable(listener, 5000));
  int server = socket_accept(listener);
  ASSERT_GE(server, 0);
  unsigned uid = 12345;
  ASSERT_TRUE(socket_peer_uid(server, &uid));
  EXPECT_EQ(uid, getuid());

  ASSERT_TRUE(fd_write_full(client, "\x01\x02", 2));
  unsigned char got[2];
  ASSERT_TRUE(fd_wait_readable(server, 5000));
  ASSERT_TRUE(fd_read_full(server, got, 2));
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 2);
  fd_close(server);
  EXPECT_EQ(fd_read(client, got, 2), 0) << "end of stream after the server closed";
  fd_close(client);

  // A driver that died leaves its socket behind: nobody answers there.
  fd_close(listener);
  EXPECT_TRUE(path_exists(path.c_str()));
  EXPECT_TRUE(socket_is_stale(path.c_str()));
  EXPECT_EQ(socket_connect(path.c_str()), -1);
  EXPECT_TRUE(path_remove(path.c_str()));
  EXPECT_FALSE(path_exists(path.c_str()));
  EXPECT_FALSE(socket_is_stale(path.c_str())) << "no socket at all is not a stale one";
  std::string long_path = dir + "/" + std::string(120, 'x');
  EXPECT_EQ(socket_listen(long_path.c_str(), 0600), -1);
  rmdir(dir.c_str());
}

}  // namespace
