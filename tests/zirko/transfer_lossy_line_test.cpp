// A connection over a KISS line that loses frames: the test stands between the two drivers,
// passes whole KISS frames on and drops about one in seven; the link layer must still deliver every
// byte once and in order, both ways.
#include <termios.h>

#include <atomic>
#include <thread>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

// Passes KISS frames between two tty lines, dropping data frames by a fixed pattern.
constexpr unsigned kOneIn = 7;

class LossyLine {
 public:
  LossyLine(int a, int b) : fd_{a, b} {
    thread_ = std::thread([this] { run(); });
  }
  ~LossyLine() {
    stop_ = true;
    thread_.join();
  }
  int dropped() const { return dropped_; }

 private:
  void run() {
    std::string frame[2];
    int data_frames[2] = {0, 0};
    // Losses at random (from a fixed seed): a fixed pattern can fall into step with the
    // protocol's own rhythm and hit the same answer every time.
    std::mt19937 chance(5);
    while (!stop_) {
      pollfd p[2] = {{fd_[0], POLLIN, 0}, {fd_[1], POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!(p[side].revents & POLLIN)) continue;
        char buffer[4096];
        ssize_t n = read(fd_[side], buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
          char c = buffer[i];
          if (c != '\xc0') {
            frame[side] += c;
            continue;
          }
          if (frame[side].empty()) continue;
          bool data = frame[side][0] == '\x00' || frame[side][0] == '\x80';
          // The connect goes through; after it about one data frame in seven is lost.
          if (data && ++data_frames[side] > 4 && chance() % kOneIn == 0) {
            ++dropped_;
          } else {
            std::string out = "\xc0" + frame[side] + "\xc0";
            for (size_t done = 0; done < out.size();) {
              ssize_t w = write(fd_[1 - side], out.data() + done, out.size() - done);
              if (w <= 0) break;
              done += static_cast<size_t>(w);
            }
          }
          frame[side].clear();
        }
      }
    }
  }

  int fd_[2];
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

TEST_F(DriverPair, ConnectionOverALossyLineDeliversEveryByteOnceInOrder) {
  // A short round-trip time and response delay so that each loss costs little time.
  test_util::write_file(base + "/quick.ini", "F 50\r\n@T2 10\r\n");
  ASSERT_TRUE(start_relayed_pair(base + "/line-a", base + "/line-b", {"-F" + base + "/quick.ini"}));
  int line_a = open((base + "/line-a").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  int line_b = open((base + "/line-b").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(line_a, 0);
  ASSERT_GE(line_b, 0);
  for (int fd : {line_a, line_b}) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  {
    LossyLine relay(line_a, line_b);
    HostProgram a, b;
    ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
    ASSERT_TRUE(b.open_socket(dir_b + "/int-fd"));
    ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
    ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
    EXPECT_EQ(a.command(0, "I KA1AAA").code, 0);
    EXPECT_EQ(b.command(0, "I KB2BBB").code, 0);
    EXPECT_EQ(a.command(1, "C KB2BBB").code, 0);
    EXPECT_EQ(poll_until_news(a, 1).body, "(1) CONNECTED to KB2BBB");
    EXPECT_EQ(poll_until_news(b, 1).body, "(1) CONNECTED to KA1AAA");

    const size_t kSize = 30 * 1024;
    Side sa{&a, random_bytes(kSize, 3)};
    Side sb{&b, random_bytes(kSize, 4)};
    exchange(sa, sb);
    EXPECT_GT(relay.dropped(), 10);
    EXPECT_EQ(sa.texts, "");
    EXPECT_EQ(sb.texts, "");
    EXPECT_TRUE(sb.in == sa.out) << "B received " << sb.in.size() << " bytes, not A's";
    EXPECT_TRUE(sa.in == sb.out) << "A received " << sa.in.size() << " bytes, not B's";

    EXPECT_EQ(a.command(1, "D").code, 0);
    EXPECT_EQ(poll_until_news(a, 1).body, "(1) DISCONNECTED fm KB2BBB");
    EXPECT_EQ(poll_until_news(b, 1).body, "(1) DISCONNECTED fm KA1AAA");
  }
  close(line_a);
  close(line_b);
}

}  // namespace
}  // namespace zirko_test
