// ACKMODE on against the real Dire Wolf pair: Dire Wolf 1.6 does not know ACKMODE and drops
// such frames, so zirko's first SABM is lost. zirko counts it as sent after its air time and
// the grace, falls back to plain frames, says so once in its log, and the connection is made
// with the next SABM; data goes both ways and arrives byte for byte. Real time, at 1200 Bd.
#include "tests/zirko/direwolf_pair.h"

namespace zirko_test {
namespace {

class AckmodeDirewolfRealtime : public DirewolfTest {
 protected:
  // The driver on A's KISS port with ACKMODE on, in host mode with the own callsign `call`.
  bool start_ackmode_driver(const PairPorts& ports, const std::string& call) {
    test_util::ProcessOptions o = driver_options();
    o.env.push_back({"ZIRKO_COM1", "tcp:127.0.0.1:" + std::to_string(ports.a_kiss)});
    o.env.push_back({"ZIRKO_COM1_ACKMODE", "on"});
    o.unset_env.push_back("ZIRKO_COM1_AIRRATE");
    if (test_util::run_process({kBinary, "-N", "-PKISS1"}, o).exit_code != 0) return false;
    for (long long until = clock_ms() + 10000; log().find(") connected") == std::string::npos;
         usleep(50 * 1000))
      if (clock_ms() > until) return false;
    usleep(1200 * 1000);  // Dire Wolf looks for new clients once a second
    return host.open_socket(zirko_dir + "/int-fd") && host.enter_host_mode() == "* JHOST1\r\n" &&
           host.command(0, "I " + call).code == 0;
  }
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
  ASSERT_TRUE(start_ackmode_driver(ports, "N0DRV"));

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

  const std::string to_peer = random_bytes(600, 31);
  const std::string to_driver = random_bytes(400, 32);
  std::string peer_got, driver_got;
  std::vector<std::string> texts;
  exchange("N0DRV", "N0PEER", to_peer, to_driver, &peer_got, &driver_got, &texts, 90000);
  EXPECT_TRUE(peer_got == to_peer) << "Dire Wolf received " << peer_got.size() << " bytes";
  EXPECT_TRUE(driver_got == to_driver) << "zirko received " << driver_got.size() << " bytes";
  EXPECT_EQ(texts, std::vector<std::string>{});

  for (long long until = clock_ms() + 30000; clock_ms() < until; usleep(50 * 1000)) {
    std::vector<int> l = link_status(host, 1);
    if (l.size() == 6 && l[2] + l[3] == 0) break;
  }
  ASSERT_EQ(host.command(1, "D").code, 0);
  EXPECT_EQ(poll_until_news(host, 1, 30000).body, "(1) DISCONNECTED fm N0PEER");
  ASSERT_TRUE(peer.wait_for('d', &f, 15000));
  EXPECT_EQ(f.text(), "*** DISCONNECTED From Station N0DRV\r");
}

}  // namespace
}  // namespace zirko_test
