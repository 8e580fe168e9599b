// ACKMODE on a tcp: KISS port, against a scripted TNC that is also the partner station on the
// air. The first TNC confirms each frame only seconds after it got it, as a TNC on a slow or
// busy channel does: zirko's link does not poll before the confirmation, and T1 runs from it.
// The second knows no ACKMODE and drops such frames: zirko falls back to plain frames, says so
// once in its log, and the connection is made all the same; a new line connection starts with
// ACKMODE again.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "tests/zirko/kiss_frames.h"
#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

constexpr int kSlowTncPort = 18120;
constexpr int kPlainTncPort = 18121;
constexpr long long kConfirmDelayMs = 3000;

// AX.25 control bytes as they come from zirko or go back to it.
constexpr std::uint8_t kSabmP = 0x3F;
constexpr std::uint8_t kUaF = 0x73;
constexpr std::uint8_t kDiscP = 0x53;

// A frame from the partner N0TNC to zirko's N0DRV as a response (version 2 C bits).
std::string response(std::uint8_t control) {
  return ax25_address("N0DRV", 0, false, false) + ax25_address("N0TNC", 0, true, true) +
         static_cast<char>(control);
}

// One KISS frame zirko sent, as the TNC took it.
struct TncFrame {
  long long at = 0;          // clock_ms when it arrived
  std::uint8_t command = 0;  // the KISS command byte
  int id = -1;               // the ACKMODE number, -1 for other frames
  std::string ax25;          // the AX.25 frame of a data frame
};

// The TNC's end of zirko's tcp: line.
struct ScriptedTnc {
  int listener = -1;
  int fd = -1;
  KissReader reader;
  size_t taken = 0;  // frames of reader already handed out

  ~ScriptedTnc() {
    if (fd >= 0) close(fd);
    if (listener >= 0) close(listener);
  }
  bool listen_on(int port) {
    listener = test_util::listen_loopback(port);
    return listener >= 0;
  }
  bool accept_within(int ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    reader = KissReader{};
    taken = 0;
    return fd >= 0;
  }
  void hang_up() {
    close(fd);
    fd = -1;
  }
  // The next data frame (plain or ACKMODE) zirko sends within `ms`; parameter frames are passed
  // over. A frame with command 0 when none came.
  TncFrame next(int ms) {
    long long deadline = clock_ms() + ms;
    for (;;) {
      while (taken < reader.frames.size()) {
        const std::string& f = reader.frames[taken++];
        std::uint8_t command = static_cast<std::uint8_t>(f[0]);
        TncFrame t;
        t.at = clock_ms();
        t.command = command;
        if (command == 0x00) {
          t.ax25 = f.substr(1);
          return t;
        }
        if (command == 0x0C && f.size() >= 3) {
          t.id = static_cast<std::uint8_t>(f[1]) << 8 | static_cast<std::uint8_t>(f[2]);
          t.ax25 = f.substr(3);
          return t;
        }
      }
      long long left = deadline - clock_ms();
      if (left <= 0) return {};
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) != 1) continue;
      char buffer[1024];
      ssize_t r = read(fd, buffer, sizeof buffer);
      if (r <= 0) return {};
      reader.feed(std::string(buffer, static_cast<size_t>(r)));
    }
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void confirm(int id) {
    send(kiss_encode(std::string{static_cast<char>(id >> 8), static_cast<char>(id & 0xFF)}, 0x0C));
  }
  void answer(std::uint8_t control) { send(kiss_encode(response(control))); }
};

class AckmodeTnc : public ZirkoTest {
 protected:
  ScriptedTnc tnc;
  HostProgram host;

  // zirko on the TNC's port with ACKMODE on, in host mode, with T1 1.5 s (F 50).
  void start(int port) {
    ASSERT_TRUE(tnc.listen_on(port));
    test_util::ProcessOptions o = options();
    o.env.push_back({"ZIRKO_COM1", "tcp:127.0.0.1:" + std::to_string(port)});
    o.env.push_back({"ZIRKO_COM1_ACKMODE", "on"});
    o.unset_env.push_back("ZIRKO_COM1_CRC");
    o.unset_env.push_back("ZIRKO_COM1_AIRRATE");
    ASSERT_EQ(run({"-N", "-PKISS1"}, o).exit_code, 0);
    ASSERT_TRUE(tnc.accept_within(5000));
    ASSERT_TRUE(host.open_socket(dir + "/int-fd"));
    ASSERT_EQ(host.enter_host_mode(), "* JHOST1\r\n");
    ASSERT_EQ(host.command(0, "I N0DRV").code, 0);
    ASSERT_EQ(host.command(0, "F 50").code, 0);
  }

  std::string log() { return test_util::read_file(dir + "/zirko.log"); }
};

TEST_F(AckmodeTnc, TheLinkWaitsForTheConfirmationAndT1RunsFromIt) {
  ASSERT_NO_FATAL_FAILURE(start(kSlowTncPort));
  ASSERT_EQ(host.command(1, "C N0TNC").code, 0);

  // The SABM, numbered 1; no second one before the TNC confirms it three seconds later.
  TncFrame sabm = tnc.next(5000);
  ASSERT_EQ(sabm.command, 0x0C);
  EXPECT_EQ(sabm.id, 1);
  EXPECT_EQ(ax25_control(sabm.ax25), kSabmP);
  TncFrame early = tnc.next(static_cast<int>(kConfirmDelayMs));
  EXPECT_EQ(early.command, 0) << "a frame came before the confirmation, control "
                              << ax25_control(early.ax25);
  tnc.confirm(sabm.id);
  tnc.answer(kUaF);
  EXPECT_EQ(poll_until_news(host, 1, 5000).body, "(1) CONNECTED to N0TNC");

  // An I frame, confirmed three seconds later and then not acknowledged: the poll comes a T1
  // after the confirmation, not after the frame was handed over.
  const std::string text = "over ACKMODE\r";
  ASSERT_EQ(host.data(1, text).code, 0);
  TncFrame i = tnc.next(5000);
  ASSERT_EQ(i.command, 0x0C);
  EXPECT_EQ(i.id, 2);
  EXPECT_EQ(ax25_control(i.ax25), 0x00) << "I frame N(S) 0 N(R) 0";
  EXPECT_EQ(i.ax25.substr(16), text);
  early = tnc.next(static_cast<int>(kConfirmDelayMs));
  EXPECT_EQ(early.command, 0) << "a frame came before the confirmation, control "
                              << ax25_control(early.ax25);
  long long confirmed = clock_ms();
  tnc.confirm(i.id);
  TncFrame poll = tnc.next(10000);
  ASSERT_EQ(poll.command, 0x0C) << "no poll came";
  EXPECT_EQ(poll.id, 3);
  EXPECT_TRUE(ax25_control(poll.ax25) == 0x10 || ax25_control(poll.ax25) == 0x11)
      << "the I frame resent as the poll, or RR with P: " << ax25_control(poll.ax25);
  EXPECT_GE(poll.at - confirmed, 1000) << "T1 (about 1.4 s) runs from the confirmation";
  EXPECT_LT(poll.at - confirmed, 3000);
  tnc.confirm(poll.id);
  tnc.answer(0x31);  // RR with F, N(R) 1: all acknowledged
  std::vector<int> l;
  for (long long until = clock_ms() + 5000; clock_ms() < until; usleep(50 * 1000)) {
    l = link_status(host, 1);
    if (l.size() == 6 && l[2] + l[3] == 0) break;
  }
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[2] + l[3], 0) << "everything sent and acknowledged";

  // The disconnect, confirmed at once this time.
  ASSERT_EQ(host.command(1, "D").code, 0);
  TncFrame disc = tnc.next(5000);
  ASSERT_EQ(disc.command, 0x0C);
  EXPECT_EQ(disc.id, 4);
  EXPECT_EQ(ax25_control(disc.ax25), kDiscP);
  tnc.confirm(disc.id);
  tnc.answer(kUaF);
  EXPECT_EQ(poll_until_news(host, 1, 5000).body, "(1) DISCONNECTED fm N0TNC");
  EXPECT_EQ(log().find("confirms no frames"), std::string::npos) << log();
}

TEST_F(AckmodeTnc, ATncWithoutAckmodeGetsPlainFramesAfterTheFirstGoesUnconfirmed) {
  ASSERT_NO_FATAL_FAILURE(start(kPlainTncPort));
  ASSERT_EQ(host.command(1, "C N0TNC").code, 0);

  // The TNC drops the ACKMODE SABM. It counts as sent after its air time and the grace (about
  // 6 s); T1 later the SABM comes again, now plain, and is answered.
  TncFrame first = tnc.next(5000);
  ASSERT_EQ(first.command, 0x0C);
  EXPECT_EQ(ax25_control(first.ax25), kSabmP);
  TncFrame again = tnc.next(15000);
  ASSERT_EQ(again.command, 0x00) << "the SABM sent again as a plain frame";
  EXPECT_EQ(ax25_control(again.ax25), kSabmP);
  EXPECT_GE(again.at - first.at, 6000);
  tnc.answer(kUaF);
  EXPECT_EQ(poll_until_news(host, 1, 5000).body, "(1) CONNECTED to N0TNC");
  const std::string address = "tcp:127.0.0.1:" + std::to_string(kPlainTncPort);
  const std::string fell_back =
      " port 0 (COM1, " + address + ") confirms no frames: ACKMODE off until the line comes back\n";
  std::string text = log();
  size_t at = text.find(fell_back);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(fell_back, at + 1), std::string::npos) << "said once";

  // The line comes back (perhaps with another TNC): the next frame is an ACKMODE frame again.
  tnc.hang_up();
  ASSERT_TRUE(tnc.accept_within(5000));
  for (long long until = clock_ms() + 5000; clock_ms() < until; usleep(50 * 1000))
    if (log().find(") connected\n", log().find(") lost: ")) != std::string::npos) break;
  ASSERT_EQ(host.data(1, "again\r").code, 0);
  TncFrame i = tnc.next(5000);
  EXPECT_EQ(i.command, 0x0C);
  EXPECT_EQ(i.id, first.id + 1);
  EXPECT_EQ(i.ax25.substr(16), "again\r");
}

}  // namespace
}  // namespace zirko_test
