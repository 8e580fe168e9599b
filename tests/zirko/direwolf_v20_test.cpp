// AX.25 v2.0 (SABM, modulo 8) between zirko and Dire Wolf on the simulated 1200 Bd channel:
// zirko calls, data goes both ways and is compared byte for byte, zirko disconnects; Dire Wolf
// calls, and disconnects. The KISS port is a tcp: line, so no frame goes to a CRC offer: the
// first frame of the link is answered at once, and the host sees no "LINK RESET fm".
#include "tests/zirko/direwolf_pair.h"

namespace zirko_test {
namespace {

TEST_F(DirewolfTest, ZirkoCallsDireWolfWithSabmAndDataGoesBothWays) {
  const PairPorts ports{18100, 18101};
  ASSERT_TRUE(start_pair(ports));
  ASSERT_TRUE(peer.register_call("N0PEER"));
  ASSERT_TRUE(start_driver(ports, "N0DRV"));

  long long called = clock_ms();
  ASSERT_EQ(host.command(1, "C N0PEER").code, 0);
  Reply up = poll_until_news(host, 1, 30000);
  long long connect_ms = clock_ms() - called;
  EXPECT_EQ(up.code, 3);
  ASSERT_EQ(up.body, "(1) CONNECTED to N0PEER");
  EXPECT_LT(connect_ms, 8000) << "the SABM is answered by the first UA";
  AgwFrame f;
  ASSERT_TRUE(peer.wait_for('C', &f, 10000));
  EXPECT_EQ(f.text(), "*** CONNECTED To Station N0DRV\r");

  exchange_both_ways(random_bytes(1000, 11), random_bytes(700, 12), 120000);

  // Everything acknowledged, then the disconnect.
  wait_until_acknowledged(30000);
  ASSERT_EQ(host.command(1, "D").code, 0);
  Reply down = poll_until_news(host, 1, 30000);
  EXPECT_EQ(down.code, 3);
  EXPECT_EQ(down.body, "(1) DISCONNECTED fm N0PEER");
  ASSERT_TRUE(peer.wait_for('d', &f, 15000));
  EXPECT_EQ(f.text(), "*** DISCONNECTED From Station N0DRV\r");
  EXPECT_EQ(host.command(1, "L").body, "0 0 0 0 0 0");
}

TEST_F(DirewolfTest, DireWolfCallsZirkoWithSabmAndDisconnects) {
  const PairPorts ports{18104, 18105};
  ASSERT_TRUE(start_pair(ports));
  ASSERT_TRUE(peer.register_call("N0PEER"));
  ASSERT_TRUE(start_driver(ports, "N0DRV"));

  long long called = clock_ms();
  peer.send('C', "N0PEER", "N0DRV");
  AgwFrame f;
  ASSERT_TRUE(peer.wait_for('C', &f, 30000));
  long long connect_ms = clock_ms() - called;
  EXPECT_EQ(f.text(), "*** CONNECTED With Station N0DRV\r");
  EXPECT_LT(connect_ms, 8000) << "the first SABM is answered";
  std::vector<std::string> texts = link_messages_for(2000);
  EXPECT_EQ(texts, std::vector<std::string>{"(1) CONNECTED to N0PEER"})
      << "a lost UA would have made Dire Wolf send SABM again: LINK RESET fm";

  const std::string to_driver = random_bytes(300, 21);
  Exchanged got = exchange("", to_driver, 60000);
  EXPECT_TRUE(arrived_intact("zirko", to_driver, got.driver_got));
  EXPECT_EQ(got.texts, std::vector<std::string>{}) << "the link stays up while the data comes";
  texts.clear();

  peer.send('d', "N0PEER", "N0DRV");
  ASSERT_TRUE(peer.wait_for('d', &f, 30000));
  for (long long until = clock_ms() + 15000; clock_ms() < until && texts.empty();)
    texts = link_messages_for(500);
  EXPECT_EQ(texts, std::vector<std::string>{"(1) DISCONNECTED fm N0PEER"});
  EXPECT_EQ(host.command(1, "L").body, "0 0 0 0 0 0");
}

}  // namespace
}  // namespace zirko_test
