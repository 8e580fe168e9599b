// Connections between drivers whose modem ports share one simulated radio channel: whole
// transfers through the software HDLC, channel access and the link layer, every byte checked.
#include "tests/zirko/air_stations.h"

namespace zirko_test {
namespace {

// Per-port settings from the host, on channel 0, that keep the air busy with data: TXDELAY
// 50 ms, slot time 20 ms, a response delay of 100 ms and bursts of 4 frames; T1 is 3 times F.
std::vector<std::string> quick(int persistence, int round_trip) {
  return {
      "T 5", "W 2", "P " + std::to_string(persistence), "@T2 10", "F " + std::to_string(round_trip),
      "O 4"};
}

// The six @ST counters of port 0: frames handed to the port, I frames sent, acknowledged;
// frames received, I frames received, in sequence.
std::vector<int> port_counters(Station& s) {
  Reply r = s.host.command(0, "@ST");
  std::vector<int> n;
  std::istringstream in(r.body);
  std::string word;
  while (in >> word)
    if (word.find_first_not_of("0123456789") == std::string::npos) n.push_back(std::stoi(word));
  if (n.size() != 7) return {};
  return {n.begin() + 1, n.end()};  // the port number first
}

TEST_F(AirStations, TwoModemsCarryTenKilobytesEachWayAt1200Baud) {
  Station a, b;
  // T1 of 9 s: longer than the other side's burst of 4 full frames, which holds the answer.
  ASSERT_NO_FATAL_FAILURE(start_modem(a, dir_a, "QX1AAA", 1200, quick(128, 300)));
  ASSERT_NO_FATAL_FAILURE(start_modem(b, dir_b, "QX2BBB", 1200, quick(128, 300)));
  ASSERT_NO_FATAL_FAILURE(connect_stations(a, 1, b, 1));

  const size_t kSize = 10 * 1024;
  Stream sa{&a, 1, random_bytes(kSize, 11), kSize};
  Stream sb{&b, 1, random_bytes(kSize, 12), kSize};
  ASSERT_NO_FATAL_FAILURE(run_streams({&sa, &sb}, 12, 120000));
  expect_delivered(sa, sb);
  disconnect_stations(a, 1, b, 1);
}

TEST_F(AirStations, ThreeModemsShareTheChannelForTwoConnectionsAtOnce) {
  // Three stations that all want the channel: p-persistence 1/4 in slots of 20 ms. A calls B,
  // C calls A (and lands on A's second channel); both connections carry data both ways at once.
  Station a, b, c;
  ASSERT_NO_FATAL_FAILURE(start_modem(a, dir_a, "QX1AAA", 4800, quick(64, 200)));
  ASSERT_NO_FATAL_FAILURE(start_modem(b, dir_b, "QX2BBB", 4800, quick(64, 200)));
  ASSERT_NO_FATAL_FAILURE(start_modem(c, dir_c, "QX3CCC", 4800, quick(64, 200)));
  ASSERT_NO_FATAL_FAILURE(connect_stations(a, 1, b, 1));
  ASSERT_NO_FATAL_FAILURE(connect_stations(c, 1, a, 2));

  const size_t kSize = 4 * 1024;
  Stream ab{&a, 1, random_bytes(kSize, 21), kSize}, ba{&b, 1, random_bytes(kSize, 22), kSize};
  Stream ca{&c, 1, random_bytes(kSize, 23), kSize}, ac{&a, 2, random_bytes(kSize, 24), kSize};
  ASSERT_NO_FATAL_FAILURE(run_streams({&ab, &ba, &ca, &ac}, 8, 120000));
  expect_delivered(ab, ba);
  expect_delivered(ca, ac);
  disconnect_stations(a, 1, b, 1);
  disconnect_stations(c, 1, a, 2);
}

TEST_F(AirStations, ConnectionOverALossyChannelDeliversEveryByte) {
  // A third of A's transmissions are lost: its I frames and its acknowledgements of B's
  // data, its connect and its disconnect request. B is always heard, so neither side sees a
  // link reset.
  Station a, b;
  ASSERT_NO_FATAL_FAILURE(
      start_modem(a, dir_a, "QX1AAA", 4800, quick(128, 100), {{"ZIRKO_AIR_LOSS", "33"}}));
  ASSERT_NO_FATAL_FAILURE(start_modem(b, dir_b, "QX2BBB", 4800, quick(128, 100)));
  // Bursts of 2 frames: many transmissions, each of them lost or heard as a whole.
  ASSERT_EQ(a.host.command(0, "O 2").code, 0);
  ASSERT_EQ(b.host.command(0, "O 2").code, 0);
  ASSERT_NO_FATAL_FAILURE(connect_stations(a, 1, b, 1));

  const size_t kSize = 6 * 1024;
  Stream sa{&a, 1, random_bytes(kSize, 31), kSize};
  Stream sb{&b, 1, random_bytes(kSize, 32), kSize};
  ASSERT_NO_FATAL_FAILURE(run_streams({&sa, &sb}, 8, 120000));
  expect_delivered(sa, sb);
  std::vector<int> na = port_counters(a), nb = port_counters(b);
  ASSERT_EQ(na.size() + nb.size(), 12u);
  EXPECT_LT(nb[3], na[0]) << "B heard every frame A sent";
  disconnect_stations(a, 1, b, 1);
}

}  // namespace
}  // namespace zirko_test
