// zirko against a real AX.25 peer: the Dire Wolf pair of ../shared/direwolf (two Dire Wolf TNCs
// on a simulated 1200 Bd channel). zirko's KISS port is on A's KISS TCP port; the peer station
// is B, driven through its AGW interface by the small AGW client here. Every test starts its own
// pair in its own temporary directory on its own TCP ports, and stops it (and its driver) at the
// end, also when the test fails. With DW_KEEP set, the temporary directory (Dire Wolf's logs,
// the relay's log, the driver's log) is kept and its name printed.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {

inline const std::string kDirewolfDir = std::string(STATION_SOURCE_DIR) + "/../shared/direwolf";

// One AGW frame: a 36-byte header (port, kind, PID, two callsigns, data length) and the data.
struct AgwFrame {
  char kind = 0;
  int pid = 0;
  std::string from, to;
  std::string data;
  std::string text() const { return data.substr(0, data.find('\0')); }
};

struct AgwClient {
  int fd = -1;
  std::string buffer;
  std::vector<AgwFrame> pending;
  std::string call;  // the callsign registered with register_call

  ~AgwClient() {
    if (fd >= 0) close(fd);
  }

  bool open_port(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Dire Wolf looks for a new client once a second.
    usleep(1200 * 1000);
    return true;
  }

  void send(char kind, const std::string& from, const std::string& to, const std::string& data = "",
            int pid = 0) {
    std::string f(36, '\0');
    f[4] = kind;
    f[6] = static_cast<char>(pid);
    f.replace(8, std::min<size_t>(from.size(), 9), from.substr(0, 9));
    f.replace(18, std::min<size_t>(to.size(), 9), to.substr(0, 9));
    std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) f[28 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    f += data;
    for (size_t done = 0; done < f.size();) {
      ssize_t w = write(fd, f.data() + done, f.size() - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }

  // The next frame from Dire Wolf, or false when none came in time.
  bool recv(AgwFrame* out, int timeout_ms) {
    long long deadline = clock_ms() + timeout_ms;
    while (pending.empty()) {
      long long left = deadline - clock_ms();
      if (left < 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      ssize_t r = read(fd, chunk, sizeof chunk);
      if (r <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(r));
      while (buffer.size() >= 36) {
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
          n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer[28 + i])) << (8 * i);
        if (buffer.size() < 36 + n) break;
        AgwFrame f;
        f.kind = buffer[4];
        f.pid = static_cast<std::uint8_t>(buffer[6]);
        f.from = buffer.substr(8, 10);
        f.from = f.from.substr(0, f.from.find('\0'));
        f.to = buffer.substr(18, 10);
        f.to = f.to.substr(0, f.to.find('\0'));
        f.data = buffer.substr(36, n);
        buffer.erase(0, 36 + n);
        pending.push_back(std::move(f));
      }
    }
    *out = std::move(pending.front());
    pending.erase(pending.begin());
    return true;
  }

  // Waits for a frame of `kind`; the frames of other kinds that come first are dropped.
  bool wait_for(char kind, AgwFrame* out, int timeout_ms) {
    long long deadline = clock_ms() + timeout_ms;
    while (recv(out, static_cast<int>(std::max(0LL, deadline - clock_ms()))))
      if (out->kind == kind) return true;
    return false;
  }

  bool register_call(const std::string& own) {
    send('X', own, "");
    AgwFrame f;
    if (!wait_for('X', &f, 5000) || f.data.empty() || f.data[0] != 1) return false;
    call = own;
    return true;
  }
};

// Whether `got`, what `who` received, is `sent` byte for byte; if not, how much arrived and where
// it first differs.
inline ::testing::AssertionResult arrived_intact(const std::string& who, const std::string& sent,
                                                 const std::string& got) {
  if (got == sent) return ::testing::AssertionSuccess();
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  r << who << " received " << got.size() << " bytes, " << sent.size() << " were sent";
  size_t at = 0;
  while (at < got.size() && at < sent.size() && got[at] == sent[at]) ++at;
  if (at < got.size() && at < sent.size()) {
    char hex[96];
    std::snprintf(hex, sizeof hex,
                  "; byte %zu is the first to differ: sent 0x%02X, received 0x%02X", at,
                  static_cast<unsigned>(static_cast<unsigned char>(sent[at])),
                  static_cast<unsigned>(static_cast<unsigned char>(got[at])));
    r << hex;
  } else {
    r << "; the first " << at << " are as sent";
  }
  return r;
}

// The TCP ports of one pair and of its driver's KISS line; each test has a block of its own in
// 18100 to 18199.
struct PairPorts {
  int a_kiss;
  int b_agw;
  int a_agw = 0;  // 0: A's own link layer is not reachable
};

class DirewolfTest : public ::testing::Test {
 protected:
  std::string base;
  std::string pair_dir;
  std::string zirko_dir;  // the driver's runtime directory
  std::string own_call;   // the driver's callsign, given to start_driver
  bool pair_started = false;
  AgwClient peer;  // station B
  HostProgram host;

  void SetUp() override {
    if (!test_util::file_exists("/usr/bin/direwolf"))
      GTEST_SKIP() << "direwolf is not installed (scripts/lib.sh installs it)";
    base = test_util::make_temp_dir("zirko-dw");
    pair_dir = base + "/pair";
    zirko_dir = base + "/rt";
  }

  void TearDown() override {
    if (base.empty()) return;
    stop_driver();
    if (pair_started) {
      test_util::ProcessOptions o;
      o.timeout_seconds = 30;
      test_util::run_process({kDirewolfDir + "/stop_pair.sh", pair_dir}, o);
    }
    if (HasFailure()) {
      for (const char* log : {"/pair/a.log", "/pair/b.log", "/rt/zirko.log"})
        if (test_util::file_exists(base + log))
          std::printf("--- %s\n%s\n", log, tail(test_util::read_file(base + log), 4000).c_str());
    }
    if (std::getenv("DW_KEEP") != nullptr)
      std::printf("kept %s\n", base.c_str());
    else
      test_util::remove_tree(base);
  }

  static std::string tail(const std::string& s, size_t n) {
    return s.size() > n ? s.substr(s.size() - n) : s;
  }

  // The pair with Dire Wolf's own settings; `extra` adds DW_... settings (DW_V20=none ...).
  bool start_pair(const PairPorts& ports,
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
    test_util::ProcessOptions o;
    o.timeout_seconds = 60;
    o.env = {{"DW_A_KISSPORT", std::to_string(ports.a_kiss)},
             {"DW_B_AGWPORT", std::to_string(ports.b_agw)},
             {"DW_A_AGWPORT", std::to_string(ports.a_agw)}};
    o.env.insert(o.env.end(), extra.begin(), extra.end());
    pair_started = true;
    test_util::ProcessResult r =
        test_util::run_process({kDirewolfDir + "/start_pair.sh", pair_dir}, o);
    if (r.exit_code != 0) {
      ADD_FAILURE() << "start_pair.sh: " << r.out << r.err;
      return false;
    }
    return peer.open_port(ports.b_agw);
  }

  test_util::ProcessOptions driver_options() const {
    test_util::ProcessOptions o;
    o.cwd = base;
    o.env = {{"ZIRKO_RUNTIME_DIR", zirko_dir}};
    o.unset_env = {"ZIRKO_FOREGROUND", "ZIRKO_PTY",          "ZIRKO_COM1",
                   "ZIRKO_COM2",       "ZIRKO_COM3",         "ZIRKO_COM4",
                   "ZIRKO_COM1_CRC",   "ZIRKO_COM1_AIRRATE", "ZIRKO_COM1_ACKMODE"};
    o.stdin_is_devnull = true;
    return o;
  }

  // The driver on A's KISS port, in host mode on its socket, with the own callsign `call`, the
  // host commands `init` and the further environment `env`.
  bool start_driver(const PairPorts& ports, const std::string& call,
                    const std::vector<std::string>& init = {},
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    test_util::ProcessOptions o = driver_options();
    o.env.push_back({"ZIRKO_COM1", "tcp:127.0.0.1:" + std::to_string(ports.a_kiss)});
    for (const auto& e : env) o.env.push_back(e);
    if (test_util::run_process({kBinary, "-N", "-PKISS1"}, o).exit_code != 0) return false;
    // Wait for the TCP connection, then for Dire Wolf to serve its new client.
    for (long long until = clock_ms() + 10000;; usleep(50 * 1000)) {
      std::string log = test_util::file_exists(zirko_dir + "/zirko.log")
                            ? test_util::read_file(zirko_dir + "/zirko.log")
                            : "";
      if (log.find(") connected") != std::string::npos) break;
      if (clock_ms() > until) return false;
    }
    usleep(1200 * 1000);
    if (!host.open_socket(zirko_dir + "/int-fd")) return false;
    if (host.enter_host_mode() != "* JHOST1\r\n") return false;
    if (host.command(0, "I " + call).code != 0) return false;
    own_call = call;
    for (const std::string& line : init)
      if (host.command(0, line).code != 0) return false;
    return true;
  }

  void stop_driver() {
    if (!test_util::file_exists(zirko_dir + "/int-fd")) return;
    std::string log = test_util::file_exists(zirko_dir + "/zirko.log")
                          ? test_util::read_file(zirko_dir + "/zirko.log")
                          : "";
    test_util::run_process({kBinary, "-N", "-U"}, driver_options());
    for (size_t at = 0; (at = log.find("pid ", at)) != std::string::npos; at += 4) {
      int pid = std::atoi(log.c_str() + at + 4);
      std::string comm = "/proc/" + std::to_string(pid) + "/comm";
      if (pid > 0 && test_util::file_exists(comm) && test_util::read_file(comm) == "zirko\n")
        kill(pid, SIGKILL);
    }
  }

  // The link messages of channel 1 that arrive within `ms` (polled with G), in order.
  std::vector<std::string> link_messages_for(int ms) {
    std::vector<std::string> texts;
    for (long long until = clock_ms() + ms; clock_ms() < until; usleep(20 * 1000)) {
      Reply r = host.command(1, "G");
      if (r.code == 3) texts.push_back(r.body);
    }
    return texts;
  }

  // What came of an exchange: the bytes each side received, and the link messages of channel 1
  // that came in between.
  struct Exchanged {
    std::string peer_got;
    std::string driver_got;
    std::vector<std::string> texts;
  };

  // Sends `to_peer` from channel 1 and `to_driver` from B at the same time, and collects what
  // each side receives until both have it all (or `timeout_ms` passed).
  Exchanged exchange(const std::string& to_peer, const std::string& to_driver, int timeout_ms) {
    Exchanged got;
    size_t sent = 0;
    peer.send('D', peer.call, own_call, to_driver, 0xF0);
    long long deadline = clock_ms() + timeout_ms;
    while ((got.peer_got.size() < to_peer.size() || got.driver_got.size() < to_driver.size()) &&
           clock_ms() < deadline) {
      if (sent < to_peer.size()) {
        size_t n = std::min<size_t>(256, to_peer.size() - sent);
        Reply r = host.data(1, to_peer.substr(sent, n));
        if (r.code == 0) sent += n;
      }
      for (int i = 0; i < 16; ++i) {
        Reply g = host.command(1, "G");
        if (g.code == 7) {
          got.driver_got += g.body;
        } else if (g.code == 3) {
          got.texts.push_back(g.body);
        } else {
          break;
        }
      }
      AgwFrame f;
      while (peer.recv(&f, 20))
        if (f.kind == 'D') got.peer_got += f.data;
    }
    return got;
  }

  // An exchange in which each side must receive exactly what the other sent, byte for byte,
  // with no link message in between.
  void exchange_both_ways(const std::string& to_peer, const std::string& to_driver,
                          int timeout_ms) {
    Exchanged got = exchange(to_peer, to_driver, timeout_ms);
    EXPECT_TRUE(arrived_intact("Dire Wolf", to_peer, got.peer_got));
    EXPECT_TRUE(arrived_intact("zirko", to_driver, got.driver_got));
    EXPECT_EQ(got.texts, std::vector<std::string>{});
  }

  // Waits until channel 1 has no frame left unsent or unacknowledged, or `timeout_ms` passed;
  // what the test does next shows whether the link is still sound.
  void wait_until_acknowledged(int timeout_ms) {
    for (long long until = clock_ms() + timeout_ms; clock_ms() < until; usleep(50 * 1000)) {
      std::vector<int> l = link_status(host, 1);
      if (l.size() == 6 && l[2] + l[3] == 0) return;
    }
  }
};

}  // namespace zirko_test
