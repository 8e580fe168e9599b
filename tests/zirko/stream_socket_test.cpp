// Host mode over stream sockets: the Unix stream socket and the TCP address carry exactly the
// pty's byte streams, one host at a time; hosts that send garbage or vanish mid-frame leave
// the driver and the next host in step.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

constexpr int kTcpPort = 18401;

int connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int connect_tcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until n bytes came, the other end closed, or 5 s of silence.
std::string read_n(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[512];
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

void send_all(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

const std::string kBusy = "zirko: another host program is connected; try again later\r\n";
const std::string kPollAll("\xff\x01\x00G", 4);
const std::string kPollAllReply("\xff\x01\x00", 3);
const std::string kBadChannel("\x0b\x01\x00L", 4);
const std::string kBadChannelReply("\x0b\x02INVALID CHANNEL NUMBER\x00", 25);

// Connects as the next host and polls; until the driver has seen the host before it go, the
// connection is refused with the busy line. Returns the connection, or -1.
int next_host(const std::function<int()>& connect_once) {
  for (int i = 0; i < 200; ++i) {
    int fd = connect_once();
    if (fd < 0) return -1;
    send(fd, kPollAll.data(), kPollAll.size(), MSG_NOSIGNAL);  // may find it closed already
    std::string r = read_n(fd, 3);
    if (r == kPollAllReply) return fd;
    EXPECT_EQ(r + read_n(fd, 200), kBusy);
    close(fd);
    usleep(10000);
  }
  return -1;
}

class StreamSocket : public ZirkoTest {
 protected:
  test_util::ProcessOptions with_streams(bool tcp) const {
    auto o = options();
    o.env.push_back({"ZIRKO_HOST_SOCKET", "1"});
    if (tcp) o.env.push_back({"ZIRKO_HOST_TCP", std::to_string(kTcpPort)});
    return o;
  }
};

TEST_F(StreamSocket, CarriesTheHostStreamsOneHostAtATime) {
  ASSERT_EQ(run({"-N"}, with_streams(true)).exit_code, 0);
  struct stat info {};
  ASSERT_EQ(lstat((dir + "/host").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  int first = connect_unix(dir + "/host");
  ASSERT_GE(first, 0);
  send_all(first, "\x1bJHOST1\r");
  EXPECT_EQ(read_n(first, 10), "* JHOST1\r\n") << "terminal mode first, as on the pty";
  send_all(first, kBadChannel + kPollAll);
  EXPECT_EQ(read_n(first, 28), kBadChannelReply + kPollAllReply);

  // A second host, on either socket, is told and closed; the first goes on undisturbed.
  for (int second : {connect_unix(dir + "/host"), connect_tcp(kTcpPort)}) {
    ASSERT_GE(second, 0);
    EXPECT_EQ(read_n(second, 200), kBusy);
    close(second);
  }
  send_all(first, kPollAll);
  EXPECT_EQ(read_n(first, 3), kPollAllReply);
  close(first);

  // Once the first has gone, the next host is served, over TCP too; host mode stays on.
  int next = next_host([] { return connect_tcp(kTcpPort); });
  ASSERT_GE(next, 0);
  send_all(next, kBadChannel);
  EXPECT_EQ(read_n(next, 25), kBadChannelReply);
  send_all(next, std::string("\x00\x01\x05JHOST0", 9));
  EXPECT_EQ(read_n(next, 2), std::string("\x00\x00", 2));
  close(next);

  auto u = run({"-U"});
  EXPECT_EQ(u.out, "\nZIRKO unloaded\r\n");
  EXPECT_FALSE(test_util::file_exists(dir + "/host")) << "the socket goes with the driver";
  EXPECT_LT(connect_tcp(kTcpPort), 0) << "and so does the TCP listener";
}

// Garbage, a host frame left half sent, and a reply never read: the next host starts in step.
TEST_F(StreamSocket, GarbageAndAHostThatVanishesMidFrameDisturbNobody) {
  ASSERT_EQ(run({"-N"}, with_streams(false)).exit_code, 0);
  int a = connect_unix(dir + "/host");
  ASSERT_GE(a, 0);
  send_all(a, "\x1bJHOST1\r");
  EXPECT_EQ(read_n(a, 10), "* JHOST1\r\n");
  // Data frames for unconnected channels (dropped, answered with code 0) with garbage inside
  // them, then the start of a frame that never ends.
  std::string garbage;
  std::uint32_t x = 12345;
  for (int frame = 0; frame < 50; ++frame) {
    garbage += std::string("\x05\x00\xff", 3);
    for (int i = 0; i < 256; ++i) {
      x = x * 1103515245u + 12345u;
      garbage += static_cast<char>(x >> 24);
    }
  }
  garbage += std::string("\x00\x01\x20", 3) + "half a command";
  send_all(a, garbage);
  EXPECT_EQ(read_n(a, 2), std::string("\x05\x00", 2));
  close(a);  // 49 replies unread, a frame half sent

  int b = next_host([this] { return connect_unix(dir + "/host"); });
  ASSERT_GE(b, 0) << "the next host's first frame is answered as a frame of its own";
  send_all(b, kBadChannel);
  EXPECT_EQ(read_n(b, 25), kBadChannelReply);
  close(b);

  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0xFE00), 0x020A) << "the driver runs on";
}

// The socket inodes of a process that are TCP sockets (IPv4 or IPv6).
std::set<std::string> tcp_sockets_of(int pid) {
  std::set<std::string> own;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[128];
      ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      std::string t = target;
      if (t.rfind("socket:[", 0) == 0) own.insert(t.substr(8, t.size() - 9));
    }
    closedir(d);
  }
  std::set<std::string> tcp;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string f[10];
      for (auto& field : f) fields >> field;
      if (own.count(f[9])) tcp.insert(f[9]);
    }
  }
  return tcp;
}

TEST_F(StreamSocket, NoTcpListenerWithoutAnAddressAndBadSettingsAreRefused) {
  ASSERT_EQ(run({"-N"}, with_streams(false)).exit_code, 0);
  std::string log = test_util::read_file(dir + "/zirko.log");
  int pid = std::atoi(log.c_str() + log.rfind("pid ") + 4);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(tcp_sockets_of(pid).empty()) << "the Unix socket alone";
  EXPECT_EQ(run({"-N", "-U"}).exit_code, 0);

  struct Case {
    const char* name;
    const char* value;
    const char* text;
  } cases[] = {
      {"ZIRKO_HOST_SOCKET", "host",
       "ZIRKO_HOST_SOCKET must be 1 or an absolute path, not \"host\""},
      {"ZIRKO_HOST_TCP", "99999", nullptr},
      {"ZIRKO_HOST_TCP", "0", nullptr},
      {"ZIRKO_HOST_TCP", "localhost:18401", nullptr},
      {"ZIRKO_HOST_TCP", "127.0.0.1:18401:2", nullptr},
      {"ZIRKO_HOST_TCP", "::1:18401", nullptr},
      {"ZIRKO_HOST_TCP", "127.0.0.1:", nullptr},
  };
  for (const Case& c : cases) {
    auto o = options();
    o.env.push_back({c.name, c.value});
    auto r = run({"-N"}, o);
    EXPECT_EQ(r.exit_code, 1) << c.value;
    std::string text = c.text != nullptr
                           ? c.text
                           : std::string(
                                 "ZIRKO_HOST_TCP must be PORT or ADDRESS:PORT with a "
                                 "numeric address and a port from 1 to 65535, not \"") +
                                 c.value + "\"";
    EXPECT_EQ(r.out, "\nError: " + text + "\r\n");
  }
  EXPECT_FALSE(any_socket()) << "nothing was installed";

  // A TCP address that cannot be had is a start-up failure, not a driver without it.
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kTcpPort + 1);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(busy, 1);
  auto o = options();
  o.env.push_back({"ZIRKO_HOST_TCP", "[::1]:" + std::to_string(kTcpPort + 2)});
  ASSERT_EQ(run({"-N"}, o).exit_code, 0) << "an IPv6 address in brackets";
  int v6 = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_port = htons(kTcpPort + 2);
  a6.sin6_addr = in6addr_loopback;
  EXPECT_EQ(connect(v6, reinterpret_cast<sockaddr*>(&a6), sizeof a6), 0);
  close(v6);
  EXPECT_EQ(run({"-N", "-U"}).exit_code, 0);
  o = options();
  o.env.push_back({"ZIRKO_HOST_TCP", "127.0.0.1:" + std::to_string(kTcpPort + 1)});
  auto r = run({"-N"}, o);
  close(busy);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\nError: cannot listen for the host streams at 127.0.0.1 port " +
                       std::to_string(kTcpPort + 1) + "; zirko.log says why\r\n");
  EXPECT_FALSE(any_socket());
}

// Another user's connection to the Unix stream socket is closed before anything is said, as
// on the interrupt's socket. Needs root, to be another user.
TEST_F(StreamSocket, AnotherUsersConnectionIsClosedAtOnce) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(run({"-N"}, with_streams(false)).exit_code, 0);
  ASSERT_EQ(chmod(base.c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(chmod((dir + "/host").c_str(), 0666), 0);
  int pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = connect_unix(dir + "/host");
    if (fd < 0) _exit(3);
    const char on[] = "\x1bJHOST1\r";
    if (write(fd, on, sizeof on - 1) < 0) _exit(0);  // already closed
    char byte;
    _exit(read(fd, &byte, 1) <= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  chmod(dir.c_str(), 0700);
  int own = connect_unix(dir + "/host");
  ASSERT_GE(own, 0);
  send_all(own, "\x1bI\r");
  EXPECT_EQ(read_n(own, 9), "* I\r\n*  *") << "the owner is served, in terminal mode still";
  close(own);
}

}  // namespace
}  // namespace zirko_test
