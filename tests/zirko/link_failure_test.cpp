// A connection whose peer goes away: the retries run out and the host hears of it.
#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

TEST_F(DriverPair, LinkThatLosesItsPeerFails) {
  ASSERT_TRUE(start_pair());
  HostProgram a, b;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_TRUE(b.open_socket(dir_b + "/int-fd"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
  EXPECT_EQ(a.command(0, "I KA1AAA").code, 0);
  EXPECT_EQ(b.command(0, "I KB2BBB").code, 0);
  // A round trip of 20 ticks makes T1 0.6 s; the third expiry ends the link.
  EXPECT_EQ(a.command(0, "F 20").code, 0);
  EXPECT_EQ(a.command(0, "N 3").code, 0);

  EXPECT_EQ(a.command(1, "C KB2BBB").code, 0);
  Reply up = poll_until_news(a, 1);
  EXPECT_EQ(up.body, "(1) CONNECTED to KB2BBB");
  ASSERT_EQ(poll_until_news(b, 1).body, "(1) CONNECTED to KA1AAA");

  unload(dir_b);
  ASSERT_FALSE(test_util::file_exists(dir_b + "/int-fd"));
  EXPECT_EQ(a.data(1, "anybody there?\r").code, 0);
  Reply down = poll_until_news(a, 1);
  EXPECT_EQ(down.code, 3);
  EXPECT_EQ(down.body, "(1) LINK FAILURE with KB2BBB");
  EXPECT_EQ(a.command(1, "L").body, "0 0 0 0 0 0");
  EXPECT_EQ(a.command(1, "G").code, 0);
}

}  // namespace
}  // namespace zirko_test
