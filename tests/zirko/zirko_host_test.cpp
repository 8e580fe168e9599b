// Host programs at the driver: every function of both entries through the socket, terminal
// mode on a pseudo-terminal, and host mode through the pty host interface.
#include <fcntl.h>
#include <poll.h>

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
