// Two drivers on a KISS null-modem line: a connection set up by host programs in host mode
// carries 100 KB of random bytes each way at once, every byte checked, and is taken down again.
#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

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
  Side sa{&a, random_bytes(kSize, 1)};
  Side sb{&b, random_bytes(kSize, 2)};
  exchange(sa, sb);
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
