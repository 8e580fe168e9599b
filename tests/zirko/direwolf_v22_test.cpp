// AX.25 v2.2 (SABME, XID, modulo 128) between zirko and Dire Wolf on the simulated 1200 Bd
// channel: Dire Wolf calls with SABME as it does by default, zirko calls with SABME when its
// port is set to (@X 1); data both ways compared byte for byte, also with frames lost on the
// air; disconnect from either side.
#include "tests/zirko/direwolf_pair.h"

namespace zirko_test {
namespace {

bool log_has(const std::string& path, const std::string& text) {
  return test_util::file_exists(path) && test_util::read_file(path).find(text) != std::string::npos;
}

int count_in(const std::string& path, const std::string& text) {
  return test_util::file_exists(path) ? test_util::count_of(test_util::read_file(path), text) : 0;
}

TEST_F(DirewolfTest, DireWolfCallsWithSabmeAndGetsAVersion22Link) {
  const PairPorts ports{18108, 18109};
  ASSERT_TRUE(start_pair(ports, {{"DW_V20", "none"}}));
  ASSERT_TRUE(peer.register_call("N0PEER"));
  ASSERT_TRUE(start_driver(ports, "N0DRV"));

  long long called = clock_ms();
  peer.send('C', "N0PEER", "N0DRV");
  AgwFrame f;
  ASSERT_TRUE(peer.wait_for('C', &f, 30000));
  long long connect_ms = clock_ms() - called;
  EXPECT_EQ(f.text(), "*** CONNECTED With Station N0DRV\r");
  EXPECT_LT(connect_ms, 4000) << "the first SABME is answered with UA";
  std::vector<std::string> texts = link_messages_for(3000);
  EXPECT_EQ(texts, std::vector<std::string>{"(1) CONNECTED to N0PEER"});
  EXPECT_TRUE(log_has(pair_dir + "/b.log", "(v2.2)")) << "Dire Wolf runs the link as v2.2";

  exchange_both_ways(random_bytes(1500, 31), random_bytes(800, 32), 120000);

  wait_until_acknowledged(30000);
  peer.send('d', "N0PEER", "N0DRV");
  ASSERT_TRUE(peer.wait_for('d', &f, 30000));
  texts.clear();
  for (long long until = clock_ms() + 15000; clock_ms() < until && texts.empty();)
    texts = link_messages_for(500);
  EXPECT_EQ(texts, std::vector<std::string>{"(1) DISCONNECTED fm N0PEER"});
}

TEST_F(DirewolfTest, ZirkoCallsWithSabmeAndDisconnects) {
  const PairPorts ports{18112, 18113};
  ASSERT_TRUE(start_pair(ports, {{"DW_V20", "none"}}));
  ASSERT_TRUE(peer.register_call("N0PEER"));
  ASSERT_TRUE(start_driver(ports, "N0DRV", {"@X 1"}));

  long long called = clock_ms();
  ASSERT_EQ(host.command(1, "C N0PEER").code, 0);
  Reply up = poll_until_news(host, 1, 30000);
  long long connect_ms = clock_ms() - called;
  ASSERT_EQ(up.body, "(1) CONNECTED to N0PEER");
  EXPECT_LT(connect_ms, 4000);
  AgwFrame f;
  ASSERT_TRUE(peer.wait_for('C', &f, 10000));
  EXPECT_TRUE(log_has(pair_dir + "/b.log", "(v2.2)"));

  exchange_both_ways(random_bytes(2000, 41), random_bytes(500, 42), 120000);

  wait_until_acknowledged(30000);
  ASSERT_EQ(host.command(1, "D").code, 0);
  Reply down = poll_until_news(host, 1, 30000);
  EXPECT_EQ(down.body, "(1) DISCONNECTED fm N0PEER");
  ASSERT_TRUE(peer.wait_for('d', &f, 15000));
}

// Frames of zirko's key-ups lost on the air one by one (Dire Wolf asks for them with SREJ), and
// whole key-ups of Dire Wolf's lost too (zirko asks for their frames with SREJ, as the XID
// exchange agreed): every byte arrives once, in order.
TEST_F(DirewolfTest, Version22LinkLosesNoDataWhenFramesAreLost) {
  const PairPorts ports{18116, 18117};
  ASSERT_TRUE(start_pair(ports, {{"DW_V20", "none"}, {"DW_SEED", "3"}}));
  ASSERT_TRUE(peer.register_call("N0PEER"));
  ASSERT_TRUE(start_driver(ports, "N0DRV"));
  peer.send('C', "N0PEER", "N0DRV");
  AgwFrame f;
  ASSERT_TRUE(peer.wait_for('C', &f, 30000));
  EXPECT_EQ(link_messages_for(2000), std::vector<std::string>{"(1) CONNECTED to N0PEER"});
  // About 10 % of 256-byte frames from A, and 5 % of B's key-ups.
  for (std::vector<std::string> cmd : {std::vector<std::string>{"fade", "a2b", "0.055"},
                                       std::vector<std::string>{"loss", "b2a", "0.05"}}) {
    std::vector<std::string> argv = {"/usr/bin/env", "python3", kDirewolfDir + "/relayctl.py",
                                     pair_dir};
    argv.insert(argv.end(), cmd.begin(), cmd.end());
    ASSERT_EQ(test_util::run_process(argv).exit_code, 0);
  }
  exchange_both_ways(random_bytes(3000, 51), random_bytes(1500, 52), 240000);
  std::printf("SREJ sent by Dire Wolf: %d, REJ: %d\n", count_in(pair_dir + "/b.log", "(SREJ "),
              count_in(pair_dir + "/b.log", "N0DRV>N0PEER:(REJ "));

  wait_until_acknowledged(60000);
  ASSERT_EQ(host.command(1, "D").code, 0);
  Reply down = poll_until_news(host, 1, 60000);
  EXPECT_EQ(down.body, "(1) DISCONNECTED fm N0PEER");
}

}  // namespace
}  // namespace zirko_test
