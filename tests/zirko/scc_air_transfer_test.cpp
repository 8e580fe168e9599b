// Connections between a driver with SCC ports and another station on one simulated radio
// channel: a modem port, or the SCC ports of a second driver. Data goes both ways, every byte
// checked.
#include "tests/zirko/air_stations.h"

namespace zirko_test {
namespace {

const std::vector<std::string> kQuick = {"T 5", "W 2", "P 128", "@T2 10", "F 150", "O 4"};

class SccAirTransfer : public AirStations {
 protected:
  void start_scc(Station& s, const std::string& dir, const std::string& call,
                 const std::string& card, int baud) {
    start_station(s, dir, call, {card, "-B" + std::to_string(baud)},
                  {{"ZIRKO_SCC", "air:" + channel}}, kQuick);
  }
  // A connection from `a` to `b`, 4 KB each way, and its end.
  void transfer(Station& a, Station& b) {
    ASSERT_NO_FATAL_FAILURE(connect_stations(a, 1, b, 1));
    const size_t kSize = 4 * 1024;
    Stream sa{&a, 1, random_bytes(kSize, 41), kSize};
    Stream sb{&b, 1, random_bytes(kSize, 42), kSize};
    ASSERT_NO_FATAL_FAILURE(run_streams({&sa, &sb}, 8, 120000));
    expect_delivered(sa, sb);
    disconnect_stations(a, 1, b, 1);
  }
};

TEST_F(SccAirTransfer, SccAndModemStationsCarryDataBothWays) {
  Station scc, modem;
  // A USCC with one port on channel 0 (its own clock, "SOFTCLK").
  ASSERT_NO_FATAL_FAILURE(start_scc(scc, dir_a, "QX1AAA", "-PUSCC:300:7:1", 4800));
  ASSERT_NO_FATAL_FAILURE(start_modem(modem, dir_b, "QX2BBB", 4800, kQuick));
  transfer(scc, modem);
}

TEST_F(SccAirTransfer, TwoSccDriversCarryDataBothWays) {
  Station oscc, uscc;
  // An OSCC whose port is channel 0 in mode 4 ("QX0DDD") and whose channel 3 is the timer.
  ASSERT_NO_FATAL_FAILURE(start_scc(oscc, dir_a, "QX1AAA", "-POSCC:150:3:4005", 4800));
  ASSERT_NO_FATAL_FAILURE(start_scc(uscc, dir_b, "QX2BBB", "-PUSCC:300:7:1", 4800));
  transfer(uscc, oscc);
}

}  // namespace
}  // namespace zirko_test
