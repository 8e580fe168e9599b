// Drivers on one simulated radio channel, each in its own runtime directory with a host program
// in host mode on its socket; connections between them carry random bytes, every byte checked.
// Every driver is unloaded (or killed) at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {

// One station: a driver with its runtime directory and the host program talking to it.
struct Station {
  std::string dir;
  std::string call;
  HostProgram host;
};

class AirStations : public DriverPair {
 protected:
  std::string channel;  // the channel file every station shares
  std::string dir_c;    // a third runtime directory

  void SetUp() override {
    DriverPair::SetUp();
    channel = base + "/channel";
    dir_c = base + "/c";
  }
  void TearDown() override {
    unload(dir_c);
    DriverPair::TearDown();
  }

  // Starts a driver in `dir` with the load options `args` and the environment `env`, enters
  // host mode on its socket and sets its callsign and the parameters in `setup` (host-mode
  // commands on channel 0, each answered with success).
  void start_station(Station& s, const std::string& dir, const std::string& call,
                     const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const std::vector<std::string>& setup) {
    s.dir = dir;
    s.call = call;
    test_util::ProcessOptions o = options(dir);
    for (const auto& e : env) o.env.push_back(e);
    o.unset_env.push_back("ZIRKO_SCC");
    o.unset_env.push_back("ZIRKO_AIR_LOSS");
    o.unset_env.push_back("ZIRKO_AIR_NOISE");
    std::vector<std::string> argv = {kBinary, "-N"};
    argv.insert(argv.end(), args.begin(), args.end());
    test_util::ProcessResult r = test_util::run_process(argv, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(r.out, "");
    ASSERT_TRUE(s.host.open_socket(dir + "/int-fd"));
    ASSERT_EQ(s.host.enter_host_mode(), "* JHOST1\r\n");
    Reply i = s.host.command(0, "I " + call);
    ASSERT_EQ(i.code, 0) << i.body;
    for (const std::string& c : setup) {
      Reply r2 = s.host.command(0, c);
      ASSERT_EQ(r2.code, 0) << c << ": " << r2.body;
    }
  }

  // A modem station on COM1 of the shared channel at `baud`.
  void start_modem(Station& s, const std::string& dir, const std::string& call, int baud,
                   const std::vector<std::string>& setup,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back({"ZIRKO_COM1", "air:" + channel});
    start_station(s, dir, call, {"-PCOM1", "-B" + std::to_string(baud)}, env, setup);
  }
};

// Connects channel `ch` of `from` to `to` and checks both link messages, whole.
inline void connect_stations(Station& from, int ch, Station& to, int to_ch) {
  Reply c = from.host.command(ch, "C " + to.call);
  ASSERT_EQ(c.code, 0) << c.body;
  Reply up_from = poll_until_news(from.host, ch, 120000);
  EXPECT_EQ(up_from.code, 3);
  ASSERT_EQ(up_from.body, "(" + std::to_string(ch) + ") CONNECTED to " + to.call);
  Reply up_to = poll_until_news(to.host, to_ch, 120000);
  EXPECT_EQ(up_to.code, 3);
  ASSERT_EQ(up_to.body, "(" + std::to_string(to_ch) + ") CONNECTED to " + from.call);
}

// Waits until neither end has frames unsent or unacknowledged, then disconnects from `from`
// and checks both link messages, whole, and that both channels are free again.
inline void disconnect_stations(Station& from, int ch, Station& to, int to_ch) {
  for (long long until = clock_ms() + 120000; clock_ms() < until; usleep(20000)) {
    std::vector<int> lf = link_status(from.host, ch), lt = link_status(to.host, to_ch);
    if (lf.size() == 6 && lt.size() == 6 && lf[2] + lf[3] + lt[2] + lt[3] == 0) break;
  }
  Reply d = from.host.command(ch, "D");
  ASSERT_EQ(d.code, 0) << d.body;
  Reply down_from = poll_until_news(from.host, ch, 120000);
  EXPECT_EQ(down_from.code, 3);
  EXPECT_EQ(down_from.body, "(" + std::to_string(ch) + ") DISCONNECTED fm " + to.call);
  Reply down_to = poll_until_news(to.host, to_ch, 120000);
  EXPECT_EQ(down_to.code, 3);
  EXPECT_EQ(down_to.body, "(" + std::to_string(to_ch) + ") DISCONNECTED fm " + from.call);
  EXPECT_EQ(from.host.command(ch, "L").body, "0 0 0 0 0 0");
  EXPECT_EQ(to.host.command(to_ch, "L").body, "0 0 0 0 0 0");
}

// One direction of a connection as one host program sees it: what it sends on its channel
// and what it takes from there.
struct Stream {
  Stream(Station* s, int ch, std::string data, size_t expect)
      : station(s), channel(ch), out(std::move(data)), expected(expect) {}
  Station* station;
  int channel;
  std::string out;    // what this host sends
  size_t expected;    // bytes it is to receive
  size_t sent = 0;    // bytes the driver took
  std::string in;     // what it received
  std::string texts;  // link messages that came in between
  int busy_replies = 0;

  bool done() const { return sent == out.size() && in.size() >= expected; }
};

// One turn of a host program on one channel: hand over a block of up to 256 bytes while the
// link is up and fewer than `window` frames wait unsent or unacknowledged, take what came in.
inline bool stream_turn(Stream& s, int window) {
  HostProgram& host = s.station->host;
  bool progress = false;
  if (s.sent < s.out.size()) {
    std::vector<int> status = link_status(host, s.channel);
    EXPECT_EQ(status.size(), 6u);
    if (status.size() == 6 && status[5] >= 4 && status[2] + status[3] < window) {
      size_t n = std::min<size_t>(256, s.out.size() - s.sent);
      Reply r = host.data(s.channel, s.out.substr(s.sent, n));
      if (r.code == 0) {
        s.sent += n;
        progress = true;
      } else if (r.code == 2 && r.body == "TNC BUSY - LINE IGNORED") {
        ++s.busy_replies;
      } else {
        ADD_FAILURE() << "data refused: code " << r.code << " " << r.body;
        return false;
      }
    }
  }
  for (int i = 0; i < 16; ++i) {
    Reply g = host.command(s.channel, "G");
    if (g.code == 0) break;
    progress = true;
    if (g.code == 7) {
      s.in += g.body;
    } else {
      s.texts += std::to_string(g.code) + ":" + g.body + "\n";
      if (g.code < 0) return false;
    }
  }
  return progress;
}

// Runs every stream turn by turn until all have sent and received everything. Fails when
// nothing moves for `stall_ms`.
inline void run_streams(const std::vector<Stream*>& streams, int window, long long stall_ms) {
  long long last_progress = clock_ms();
  for (;;) {
    bool all_done = true, progress = false;
    for (Stream* s : streams) {
      if (!s->done()) all_done = false;
      if (stream_turn(*s, window)) progress = true;
      if (::testing::Test::HasFailure()) return;
      ASSERT_LE(s->in.size(), s->expected) << "more data than was sent";
    }
    if (all_done) return;
    if (progress) {
      last_progress = clock_ms();
      continue;
    }
    if (clock_ms() - last_progress > stall_ms) {
      std::string where;
      for (const Stream* s : streams)
        where += " [" + s->station->call + " ch " + std::to_string(s->channel) + ": sent " +
                 std::to_string(s->sent) + "/" + std::to_string(s->out.size()) + ", got " +
                 std::to_string(s->in.size()) + "/" + std::to_string(s->expected) + "]";
      FAIL() << "stalled:" << where;
    }
    usleep(20000);  // frames take tens of milliseconds on the air
  }
}

// Both directions of one connection, checked byte for byte; no link message in between.
inline void expect_delivered(const Stream& a, const Stream& b) {
  EXPECT_EQ(a.texts, "");
  EXPECT_EQ(b.texts, "");
  EXPECT_TRUE(b.in == a.out) << b.station->call << " received " << b.in.size()
                             << " bytes, not those " << a.station->call << " sent";
  EXPECT_TRUE(a.in == b.out) << a.station->call << " received " << a.in.size()
                             << " bytes, not those " << b.station->call << " sent";
}

}  // namespace zirko_test
