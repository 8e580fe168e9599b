// Two drivers on a KISS null-modem line: a connection set up by host programs in host mode
// carries 100 KB of random bytes each way at once, every byte checked, and is taken down again.
#include <random>
#include <sstream>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(generator() & 0xFF);
  return s;
}

// The six numbers of L on a connection channel: link messages and data waiting, frames not yet
// sent, frames unacknowledged, retries, state.
std::vector<int> link_status(HostProgram& host, int channel) {
  Reply r = host.command(channel, "L");
  std::vector<int> numbers;
  std::istringstream in(r.body);
  for (int n; in >> n;) numbers.push_back(n);
  if (r.code != 1 || numbers.size() != 6) return {};
  return numbers;
}

struct Side {
  HostProgram* host;
  std::string out;       // what this host sends
  size_t sent = 0;       // bytes the driver took
  std::string in;        // what this host received
  std::string texts;     // link messages that came in between
  int busy_replies = 0;  // data refused for lack of buffers (sent again later)
};

// One turn of a host program: hand over a block when the link has room, take what came in.
bool take_turn(Side& side) {
  bool progress = false;
  if (side.sent < side.out.size()) {
    std::vector<int> status = link_status(*side.host, 1);
    EXPECT_EQ(status.size(), 6u);
    if (status.size() == 6 && status[2] + status[3] < 4) {
      size_t n = std::min<size_t>(256, side.out.size() - side.sent);
      Reply r = side.host->data(1, side.out.substr(side.sent, n));
      if (r.code == 0) {
        side.sent += n;
        progress = true;
      } else if (r.code == 2 && r.body == "TNC BUSY - LINE IGNORED") {
        ++side.busy_replies;
      } else {
        ADD_FAILURE() << "data refused: code " << r.code << " " << r.body;
        return false;
      }
    }
  }
  for (int i = 0; i < 16; ++i) {
    Reply g = side.host->command(1, "G");
    if (g.code == 0) break;
    progress = true;
    if (g.code == 7) {
      side.in += g.body;
    } else {
      side.texts += std::to_string(g.code) + ":" + g.body + "\n";
      if (g.code < 0) return false;
    }
  }
  return progress;
}

TEST_F(DriverPair, HostModeConnectionCarriesEveryByteBothWays) {
  ASSERT_TRUE(start_pair());
  HostProgram a, b;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_TRUE(b.open_pty(dir_b + "/tnc"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
  EXPECT_EQ(a.command(0, "I KA1AAA").code, 0);
  EXPECT_EQ(b.command(0, "I KB2BBB").code, 0);

  EXPECT_EQ(a.command(1, "C KB2BBB").code, 0);
  Reply up_a = poll_until_news(a, 1);
  EXPECT_EQ(up_a.code, 3);
  EXPECT_EQ(up_a.body, "(1) CONNECTED to KB2BBB");
  Reply up_b = poll_until_news(b, 1);
  EXPECT_EQ(up_b.code, 3);
  EXPECT_EQ(up_b.body, "(1) CONNECTED to KA1AAA");
  ASSERT_EQ(up_a.body + up_b.body, "(1) CONNECTED to KB2BBB(1) CONNECTED to KA1AAA");

  const size_t kSize = 100 * 1024;
  Side sa{&a, random_bytes(kSize, 1), 0, "", "", 0};
  Side sb{&b, random_bytes(kSize, 2), 0, "", "", 0};
  long long deadline = clock_ms() + 15 * 60 * 1000;
  long long last_progress = clock_ms();
  while (sa.in.size() < kSize || sb.in.size() < kSize || sa.sent < kSize || sb.sent < kSize) {
    bool pa = take_turn(sa);
    bool pb = take_turn(sb);
    if (::testing::Test::HasFailure()) break;
    if (pa || pb) {
      last_progress = clock_ms();
    } else {
      ASSERT_LT(clock_ms() - last_progress, 120000)
          << "stalled at A " << sa.sent << "/" << sa.in.size() << ", B " << sb.sent << "/"
          << sb.in.size();
      usleep(2000);
    }
    ASSERT_LT(clock_ms(), deadline);
    ASSERT_LE(sa.in.size(), kSize);
    ASSERT_LE(sb.in.size(), kSize);
  }
  EXPECT_EQ(sa.texts, "");
  EXPECT_EQ(sb.texts, "");
  EXPECT_TRUE(sb.in == sa.out) << "B received " << sb.in.size() << " bytes, not A's";
  EXPECT_TRUE(sa.in == sb.out) << "A received " << sa.in.size() << " bytes, not B's";

  // Every frame acknowledged before the disconnect: nothing unsent or unacknowledged.
  for (long long until = clock_ms() + 60000; clock_ms() < until; usleep(5000)) {
    std::vector<int> la = link_status(a, 1), lb = link_status(b, 1);
    if (la.size() == 6 && lb.size() == 6 && la[2] + la[3] + lb[2] + lb[3] == 0) break;
  }
  EXPECT_EQ(a.command(1, "D").code, 0);
  Reply down_a = poll_until_news(a, 1);
  EXPECT_EQ(down_a.code, 3);
  EXPECT_EQ(down_a.body, "(1) DISCONNECTED fm KB2BBB");
  Reply down_b = poll_until_news(b, 1);
  EXPECT_EQ(down_b.code, 3);
  EXPECT_EQ(down_b.body, "(1) DISCONNECTED fm KA1AAA");
  EXPECT_EQ(a.command(1, "L").body, "0 0 0 0 0 0");
  EXPECT_EQ(b.command(1, "L").body, "0 0 0 0 0 0");
  EXPECT_EQ(a.command(1, "C").body, "CHANNEL NOT CONNECTED");
}

}  // namespace
}  // namespace zirko_test
