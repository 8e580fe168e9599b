// A fast peer on a KISS line (a pty here, as a soundcard modem or a second driver would be)
// writes a long burst of frames at once: the driver takes them as its buffers allow, so none is
// dropped, the pool never runs dry and a connect request inside the burst is answered.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/zirko/kiss_frames.h"
#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

class KissBurst : public DriverPair {};

int free_buffers(HostProgram& host) {
  Reply r = host.command(0, "@B");
  return r.code == 1 ? std::atoi(r.body.c_str()) : -1;
}

int frames_received(HostProgram& host) {
  Reply r = host.command(0, "@ST0");
  size_t rx = r.body.find(" RX ");
  return rx == std::string::npos ? -1 : std::atoi(r.body.c_str() + rx + 4);
}

// The peer's end of the line: the pty's slave, opened raw, or the TCP connection the driver
// makes to the peer's listening socket.
int open_pty_peer(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t;
  if (fd < 0 || tcgetattr(fd, &t) != 0) return -1;
  cfmakeraw(&t);
  return tcsetattr(fd, TCSANOW, &t) == 0 ? fd : -1;
}

int accept_within(int listener, int timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return -1;
  int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd;
}

struct BurstCase {
  const char* name;
  bool tcp;
  int tcp_port;
};

void PrintTo(const BurstCase& c, std::ostream* os) {
  *os << c.name;
}

class KissBurstLines : public KissBurst, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(KissBurstLines, BurstFromAFastPeerWaitsInsteadOfBeingDropped) {
  const BurstCase& c = GetParam();
  auto o = options(dir_a);
  int listener = -1;
  if (c.tcp) {
    listener = test_util::listen_loopback(c.tcp_port);
    ASSERT_GE(listener, 0);
    o.env.push_back({"ZIRKO_COM1", "tcp:127.0.0.1:" + std::to_string(c.tcp_port)});
  } else {
    o.env.push_back({"ZIRKO_COM1", "pty:" + line});
  }
  ASSERT_EQ(test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600", "-BU400"}, o).exit_code,
            0);
  int tnc = c.tcp ? accept_within(listener, 5000) : open_pty_peer(line);
  if (listener >= 0) close(listener);
  ASSERT_GE(tnc, 0);

  HostProgram host;
  ASSERT_TRUE(host.open_socket(dir_a + "/int-fd"));
  ASSERT_EQ(host.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(host.command(0, "I N0ZRK").code, 0);
  const int full = free_buffers(host);
  ASSERT_GT(full, 300);

  // 300 frames of 256 bytes to other stations, with a connect request to this one in the middle.
  std::string burst;
  const std::string info(256 - 16, 'x');
  for (int i = 0; i < 300; ++i) {
    if (i == 150) burst += kiss_encode(ax25_frame("N0ZRK", "QX3CCC", 0x3F));
    burst += kiss_encode(ax25_ui("QX2BBB", "QX1AAA", info));
  }

  // The peer writes everything as fast as the line takes it and reads what comes back.
  std::atomic<bool> done{false};
  KissReader answers;
  std::thread peer([&] {
    size_t sent = 0;
    long long deadline = clock_ms() + 60000;
    while (clock_ms() < deadline && !(done && sent == burst.size())) {
      pollfd p{tnc, static_cast<short>(POLLIN | (sent < burst.size() ? POLLOUT : 0)), 0};
      poll(&p, 1, 20);
      if (p.revents & POLLOUT) {
        ssize_t w = write(tnc, burst.data() + sent, burst.size() - sent);
        if (w > 0) sent += static_cast<size_t>(w);
      }
      if (p.revents & POLLIN) {
        char buffer[1024];
        ssize_t r = read(tnc, buffer, sizeof buffer);
        if (r > 0) answers.feed(std::string(buffer, static_cast<size_t>(r)));
      }
    }
  });

  // While the burst goes in, the pool keeps enough to accept connects; at the end all 301
  // frames have been received.
  int lowest = full;
  int received = 0;
  long long deadline = clock_ms() + 40000;
  while (clock_ms() < deadline && (received = frames_received(host)) < 301) {
    lowest = std::min(lowest, free_buffers(host));
    usleep(2000);
  }
  Reply connect = poll_until_news(host, 1, 10000);
  usleep(300000);  // the UA leaves the line
  done = true;
  peer.join();
  close(tnc);

  EXPECT_EQ(received, 301);
  EXPECT_GT(lowest, 200) << "the pool fell to " << lowest << " free buffers";
  EXPECT_EQ(connect.body, "(1) CONNECTED to QX3CCC");
  int uas = 0;
  for (const std::string& f : answers.data_frames())
    if (ax25_control(f) == 0x73) ++uas;
  EXPECT_EQ(uas, 1) << answers.data_frames().size() << " frames came back";
  int now = 0;
  for (long long until = clock_ms() + 5000;
       clock_ms() < until && (now = free_buffers(host)) != full;)
    usleep(20000);
  EXPECT_EQ(now, full) << "the pool is full again after the burst";
}

INSTANTIATE_TEST_SUITE_P(Lines, KissBurstLines,
                         ::testing::Values(BurstCase{"pty", false, 0},
                                           BurstCase{"tcp", true, 18301}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zirko_test
