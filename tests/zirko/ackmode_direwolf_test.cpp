// ACKMODE on against the real Dire Wolf pair: Dire Wolf 1.6 does not know ACKMODE and drops
// such frames, so zirko's first SABM is lost. zirko counts it as sent after its air time and
// the grace, falls back to plain frames, says so once in its log, and the connection is made
// with the next SABM; data goes both ways and arrives byte for byte. Real time, at 1200 Bd.
#include "tests/zirko/direwolf_pair.h"

namespace zirko_test {
namespace {

class AckmodeDirewolfRealtime : public DirewolfTest {
 protected:
  std::string log() const {
    return test_util::file_exists(zirko_dir + "/zirko.log")
               ? test_util::read_file(zirko_dir + "/zirko.log")
               : "";
  }
};

TEST_F(AckmodeDirewolfRealtime, ZirkoFallsBackToPlainFramesAndDataGoesBothWays) {
  const PairPorts ports{18122, 18123};
  ASSERT_TRUE(start_pair(ports));
  ASSERT_TRUE(peer.register_call("N0PEER"));
  // The air-time reckoning stays at its default of 1200 bit/s.
  ASSERT_TRUE(start_driver(ports, "N0DRV", {}, {{"ZIRKO_COM1_ACKMODE", "on"}}));

  ASSERT_EQ(host.command(1, "C N0PEER").code, 0);
  Reply up = poll_until_news(host, 1, 40000);
  ASSERT_EQ(up.body, "(1) CONNECTED to N0PEER");
  AgwFrame f;
  ASSERT_TRUE(peer.wait_for('C', &f, 10000));
  EXPECT_EQ(f.text(), "*** CONNECTED To Station N0DRV\r");
  const std::string fell_back = " port 0 (COM1, tcp:127.0.0.1:" + std::to_string(ports.a_kiss) +
                                ") confirms no frames: ACKMODE off until the line comes back\n";
  std::string text = log();
  size_t at = text.find(fell_back);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(fell_back, at + 1), std::string::npos) << "said once";

  exchange_both_ways(random_bytes(600, 31), random_bytes(400, 32), 90000);
  wait_until_acknowledged(30000);
  ASSERT_EQ(host.command(1, "D").code, 0);
  EXPECT_EQ(poll_until_news(host, 1, 30000).body, "(1) DISCONNECTED fm N0PEER");
  ASSERT_TRUE(peer.wait_for('d', &f, 15000));
  EXPECT_EQ(f.text(), "*** DISCONNECTED From Station N0DRV\r");
}

}  // namespace
}  // namespace zirko_test
