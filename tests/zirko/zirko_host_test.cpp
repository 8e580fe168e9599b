// Host programs at the driver: every function of both entries through the socket, terminal
// mode on a pseudo-terminal, and host mode through the pty host interface.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

TEST_F(ZirkoTest, StandardEntryThroughTheSocket) {
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.hello.substr(0, 7), "\xfb\xeb\x04QX7Y");
  EXPECT_EQ(c.call(0xFE00), 0x020A);
  EXPECT_EQ(c.call(0xFB00), 0x0A00);
  EXPECT_EQ(c.call(0xFC00), 0);
  EXPECT_EQ(c.call(0xFD00), 1);
  EXPECT_EQ(c.call(0x0000), 0xFFFF);
  EXPECT_EQ(c.call(0x0400), 0xFFFF);
  EXPECT_EQ(c.call(0x0100), 0) << "nothing to say yet";
  EXPECT_EQ(c.call(0x031B), 0);
  EXPECT_EQ(c.call(0x0100), 1);
  EXPECT_EQ(c.call(0x0200), '*');
  EXPECT_EQ(c.call(0x0200), ' ');
  EXPECT_EQ(c.call(0x0100), 0);

  // A call may arrive in pieces.
  c.send_bytes(std::string("\x00", 1));
  usleep(20000);
  c.send_bytes("\xfe");
  EXPECT_EQ(c.read_bytes(2), "\x0a\x02");

  // Several calls before reading: answered in order.
  c.send_bytes(std::string("\x00\xfe\x00\xfb\x00\x05", 6));
  EXPECT_EQ(c.read_bytes(6), std::string("\x0a\x02\x00\x0a\xff\xff", 6));

  // Two connections share the one interface.
  Client other;
  ASSERT_TRUE(other.connect_to(dir + "/int-fd"));
  EXPECT_EQ(other.type("I\r"), "I\r\n*  *\r\n") << "the command line begun on c goes on";

  EXPECT_EQ(c.call(0xFF00) > 0, true);
  EXPECT_EQ(c.read_bytes(1), "") << "the driver closes every connection after unloading";
  EXPECT_EQ(other.read_bytes(1), "");
  for (int i = 0; i < 500 && test_util::file_exists(dir + "/int-fd"); ++i) usleep(10000);
  EXPECT_FALSE(test_util::file_exists(dir + "/int-fd"));
}

TEST_F(ZirkoTest, DrsiEntryThroughTheSocket) {
  ASSERT_EQ(run({"-N", "-DR"}).exit_code, 0);
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0xFE00), 0x020A);
  EXPECT_EQ(c.call(0xFB00), 0x0A00);
  EXPECT_EQ(c.call(0xFC00), 0);
  EXPECT_EQ(c.call(0xFD00), 1);
  EXPECT_EQ(c.call(0x0200), 0xFFFF);
  EXPECT_EQ(c.call(0x0341), 0xFFFF);
  EXPECT_EQ(c.call(0x0000), 0);
  EXPECT_EQ(c.call(0x011B), 0);
  EXPECT_EQ(c.call(0x0000), 0x0100 | '*');
  EXPECT_EQ(c.call(0x0000), 0x0100 | ' ');
  EXPECT_EQ(c.call(0x0000), 0);
  std::string out;
  for (char k : std::string("I\r")) {
    c.call(static_cast<std::uint16_t>(0x0100 | k));
    for (int r; (r = c.call(0x0000)) != 0;) out += static_cast<char>(r & 0xFF);
  }
  EXPECT_EQ(out, "I\r\n*  *\r\n");
  int segment = c.call(0xFF00);
  EXPECT_GT(segment, 0);
}

TEST_F(ZirkoTest, TerminalModeOnAPseudoTerminal) {
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  test_util::PtyProcess p = test_util::pty_spawn({kBinary, "-T"}, options());
  std::string seen;
  test_util::pty_read_until(p, seen, "Terminal mode, Press ALT-X to quit!\r\n\n");
  EXPECT_EQ(seen, "\nTerminal mode, Press ALT-X to quit!\r\n\n");
  // Raw mode: CR arrives as CR, ESC passes, the driver echoes, and its CR LF reach the screen
  // untranslated.
  test_util::pty_write(p, "\x1bI\r");
  test_util::pty_read_until(p, seen, " *\r\n");
  EXPECT_EQ(seen, "\nTerminal mode, Press ALT-X to quit!\r\n\n* I\r\n*  *\r\n");
  test_util::pty_write(p, "\x1bx");
  EXPECT_EQ(test_util::pty_wait(p, seen), 0);

  // The end of standard input also ends it; the driver stays.
  auto o = options();
  o.stdin_is_devnull = true;
  auto r = run({"-N", "-T"}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(test_util::file_exists(dir + "/int-fd"));
}

std::string read_pty(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[256];
    ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

TEST_F(ZirkoTest, HostModeThroughThePty) {
  std::string link = base + "/my-tnc";
  auto o = options();
  o.env.push_back({"ZIRKO_PTY", link});
  ASSERT_EQ(run({"-N"}, o).exit_code, 0);
  int tnc = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tnc, 0);
  const std::string on = "\x1bJHOST1\r";
  ASSERT_EQ(write(tnc, on.data(), on.size()), static_cast<ssize_t>(on.size()));
  EXPECT_EQ(read_pty(tnc, 10), "* JHOST1\r\n") << "the switching line is echoed in the old mode";
  const std::string frames = std::string("\x0b\x01\x00L", 4) + std::string("\xff\x01\x00g", 4);
  ASSERT_EQ(write(tnc, frames.data(), frames.size()), 8);
  EXPECT_EQ(read_pty(tnc, 28),
            std::string("\x0b\x02INVALID CHANNEL NUMBER\x00", 25) + std::string("\xff\x01\x00", 3));
  const std::string off = std::string("\x00\x01\x05JHOST0", 9);
  ASSERT_EQ(write(tnc, off.data(), off.size()), 9);
  EXPECT_EQ(read_pty(tnc, 2), std::string("\x00\x00", 2));
  close(tnc);
  auto u = run({"-U"}, o);
  EXPECT_EQ(u.out, "\nZIRKO unloaded\r\n");
  EXPECT_FALSE(test_util::file_exists(link));
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// The driver's clock runs the link layer: a connect typed at the socket leaves as an SABM on
// the KISS port some ticks later.
TEST_F(ZirkoTest, ConnectLeavesOnTheKissPortByTheTick) {
  std::string kiss = base + "/kiss";
  auto o = options();
  o.env.push_back({"ZIRKO_COM1", "pty:" + kiss});
  test_util::write_file(base + "/ZIRKO.INI", "I QX1ABC\n");
  ASSERT_EQ(run({"-N", "-PKISS1", "-F"}, o).exit_code, 0) << "-F alone reads ZIRKO.INI";
  int tnc = open(kiss.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tnc, 0);
  termios raw{};
  tcgetattr(tnc, &raw);
  cfmakeraw(&raw);
  tcsetattr(tnc, TCSANOW, &raw);
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.type("\x1bS 1\r"), "* S 1\r\n* CHANNEL NOT CONNECTED *\r\n");
  EXPECT_EQ(c.type("\x1b"
                   "C QX2ZZZ\r"),
            "* C QX2ZZZ\r\n");
  // QX2ZZZ, QX1ABC (the last address), SABM with P; the KISS framing around it (parameter
  // frames before it, a check sum behind it) is the port's business.
  const std::string sabm =
      std::string("\xa2\xb0\x64\xb4\xb4\xb4\xe0", 7) + "\xa2\xb0\x62\x82\x84\x86\x61\x3f";
  std::string got;
  while (got.find(sabm) == std::string::npos) {
    std::string more = read_pty(tnc, 1);
    if (more.empty()) break;
    got += more;
  }
  EXPECT_NE(got.find(sabm), std::string::npos);
  close(tnc);
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// A host program that writes many frames before it reads: every reply comes, none is cut.
TEST_F(ZirkoTest, PtyHostThatWritesAheadLosesNoReply) {
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  int tnc = open((dir + "/tnc").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tnc, 0);
  termios raw{};
  tcgetattr(tnc, &raw);
  cfmakeraw(&raw);
  cfsetspeed(&raw, B4000000);  // paced, but at 400000 bytes a second
  tcsetattr(tnc, TCSANOW, &raw);
  const std::string on = "\x1bJHOST1\r";
  ASSERT_EQ(write(tnc, on.data(), on.size()), static_cast<ssize_t>(on.size()));
  EXPECT_EQ(read_pty(tnc, 10), "* JHOST1\r\n");
  const std::string frame("\x0b\x01\x00L", 4);
  const std::string reply("\x0b\x02INVALID CHANNEL NUMBER\x00", 25);
  constexpr int kFrames = 1000;
  std::string frames;
  for (int i = 0; i < kFrames; ++i) frames += frame;
  // Written without reading; the pty holds the writer back when the driver stops taking.
  std::string replies;
  size_t sent = 0;
  fcntl(tnc, F_SETFL, O_NONBLOCK);
  while (sent < frames.size() || replies.size() < kFrames * reply.size()) {
    if (sent < frames.size()) {
      ssize_t n = write(tnc, frames.data() + sent, std::min<size_t>(512, frames.size() - sent));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    if (sent == frames.size() || replies.empty()) {
      std::string more = read_pty(tnc, 1);
      if (more.empty()) break;
      replies += more;
    }
  }
  EXPECT_EQ(sent, frames.size());
  ASSERT_EQ(replies.size(), kFrames * reply.size());
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(replies.substr(i * reply.size(), reply.size()), reply);
  close(tnc);
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// Even with the socket opened up to everyone, another user's connection is closed before the
// greeting. Needs root, to be another user.
TEST_F(ZirkoTest, AnotherUsersConnectionIsClosedBeforeTheGreeting) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  ASSERT_EQ(chmod(base.c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(chmod((dir + "/int-fd").c_str(), 0666), 0);
  int pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, (dir + "/int-fd").c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
    char byte;
    _exit(read(fd, &byte, 1) == 0 ? 0 : 1);  // the end at once, no greeting
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  chmod(dir.c_str(), 0700);
  Client own;
  EXPECT_TRUE(own.connect_to(dir + "/int-fd")) << "the owner is still served";
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// Socket and pty share the one pair of streams: what waits for the host while nobody has the
// pty open comes out there once a program opens it.
TEST_F(ZirkoTest, OutputWaitsUntilThePtyIsOpened) {
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0x031B), 0) << "echoed as \"* \", which nobody reads";
  EXPECT_EQ(c.call(0x0349), 0) << "waits: terminal input is taken only into an empty output";
  usleep(200000);  // several ticks pass with the pty closed
  int tnc = open((dir + "/tnc").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tnc, 0);
  EXPECT_EQ(read_pty(tnc, 3), "* I");
  close(tnc);
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// A host that writes many frames through the socket before it reads anything: every reply
// comes whole and in order, none is cut at the output ring's end and no input is dropped at
// the input ring's end (300 frames are 1200 bytes in and 2700 bytes out).
TEST_F(ZirkoTest, SocketHostThatWritesAheadLosesNoReply) {
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  c.type("\x1bI QX1ABC\r\x1bJHOST1\r");
  const std::string own_call("\x00\x01\x00I", 4);
  const std::string reply("\x00\x01QX1ABC\x00", 9);
  constexpr int kFrames = 300;
  std::string calls;
  for (int i = 0; i < kFrames; ++i)
    for (char b : own_call) calls += std::string{b, '\x03'};
  c.send_bytes(calls);
  std::string answers = c.read_bytes(calls.size());
  ASSERT_EQ(answers, std::string(calls.size(), '\0')) << "every write is answered with 0";
  std::string replies = c.drain();
  ASSERT_EQ(replies.size(), kFrames * reply.size());
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(replies.substr(i * reply.size(), reply.size()), reply) << "reply " << i;
}

}  // namespace
}  // namespace zirko_test
