// The pty answers at the speed its program set on it, as a TNC on a serial line of that speed
// would: every byte of the answer takes 10 bit times. ZIRKO_PTY_PACING=0 leaves it unpaced.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <chrono>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

std::string read_pty(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buffer[256];
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class PtyPacing : public ZirkoTest {
 protected:
  // Opens the pty raw at `speed`, switches to host mode and polls `polls` times with a frame
  // of 4 bytes answered by 25: the seconds the polls took.
  double poll_at(speed_t speed, int polls) {
    int tnc = open((dir + "/tnc").c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(tnc, 0);
    termios line{};
    tcgetattr(tnc, &line);
    cfmakeraw(&line);
    cfsetspeed(&line, speed);
    tcsetattr(tnc, TCSANOW, &line);
    const std::string on = "\x1bJHOST1\r";
    EXPECT_EQ(write(tnc, on.data(), on.size()), static_cast<ssize_t>(on.size()));
    EXPECT_EQ(read_pty(tnc, 10), "* JHOST1\r\n");
    const std::string frame("\x0b\x01\x00L", 4);
    const std::string reply("\x0b\x02INVALID CHANNEL NUMBER\x00", 25);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < polls; ++i) {
      // One byte a write, as LinFBB writes.
      for (char b : frame) EXPECT_EQ(write(tnc, &b, 1), 1);
      EXPECT_EQ(read_pty(tnc, reply.size()), reply) << "poll " << i;
    }
    double took = seconds_since(start);
    const std::string off = std::string("\x00\x01\x05JHOST0", 9);
    EXPECT_EQ(write(tnc, off.data(), off.size()), 9);
    EXPECT_EQ(read_pty(tnc, 2), std::string("\x00\x00", 2));
    close(tnc);
    return took;
  }
};

TEST_F(PtyPacing, AnswersAtTheSpeedTheProgramSet) {
  ASSERT_EQ(run({"-N"}).exit_code, 0);
  // 2400 Bd: 240 bytes a second; 10 answers of 25 bytes take 1.04 s at least.
  double slow = poll_at(B2400, 10);
  EXPECT_GE(slow, 10 * 25 / 240.0 * 0.98);
  // 9600 Bd, as LinFBB sets it: a quarter of that.
  double faster = poll_at(B9600, 10);
  EXPECT_GE(faster, 10 * 25 / 960.0 * 0.98);
  EXPECT_LT(faster, slow);
}

TEST_F(PtyPacing, CanBeSwitchedOff) {
  auto o = options();
  o.env.push_back({"ZIRKO_PTY_PACING", "0"});
  ASSERT_EQ(run({"-N"}, o).exit_code, 0);
  EXPECT_LT(poll_at(B2400, 10), 10 * 25 / 240.0 * 0.98) << "every reply at once";
}

}  // namespace
}  // namespace zirko_test
