// Two resident drivers joined by a KISS null-modem line (one holds the pseudo-terminal, the other
// opens its slave), each with a host program: one talks through the driver's socket, the other
// through its pty host interface. Both drivers are unloaded (or killed) at the end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {

inline long long clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One reply frame of host mode.
struct Reply {
  int channel = -1;  // -1: no reply came in time
  int code = -1;
  std::string body;  // the text without its NUL, or the data bytes of codes 6 and 7
};

// A host program at one driver, through the socket (standard entry) or through the pty.
struct HostProgram {
  bool on_pty = false;
  Client socket;
  int tnc = -1;         // the pty host interface
  std::string pending;  // bytes read from the pty and not yet taken

  bool open_socket(const std::string& path) { return socket.connect_to(path); }
  bool open_pty(const std::string& path) {
    on_pty = true;
    tnc = open(path.c_str(), O_RDWR | O_NOCTTY);
    // The pty answers at the speed its program sets: the fastest a serial line has, so that
    // the radio line, not the host line, sets the pace.
    termios line{};
    if (tnc >= 0 && tcgetattr(tnc, &line) == 0) {
      cfsetspeed(&line, B4000000);
      tcsetattr(tnc, TCSANOW, &line);
    }
    return tnc >= 0;
  }
  ~HostProgram() {
    if (tnc >= 0) close(tnc);
  }

  // Bytes as a host program writes them: one call 3 each (sent together, answered in order).
  void write_bytes(const std::string& bytes) {
    if (on_pty) {
      for (size_t done = 0; done < bytes.size();) {
        ssize_t w = write(tnc, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
          pollfd p{tnc, POLLOUT, 0};
          if (w < 0 && errno != EAGAIN && errno != EINTR) return;
          poll(&p, 1, 100);
          continue;
        }
        done += static_cast<size_t>(w);
      }
      return;
    }
    std::string calls;
    for (char b : bytes) {
      calls += b;
      calls += '\x03';
    }
    if (write(socket.fd, calls.data(), calls.size()) != static_cast<ssize_t>(calls.size())) return;
    socket.read_bytes(calls.size());
  }

  // The next byte the driver has for the host, or -1 when none came before the deadline.
  int read_byte(long long deadline) {
    if (on_pty) {
      while (pending.empty()) {
        long long left = deadline - clock_ms();
        if (left <= 0) return -1;
        pollfd p{tnc, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[1024];
        ssize_t r = read(tnc, buffer, sizeof buffer);
        if (r > 0) pending.append(buffer, static_cast<size_t>(r));
      }
      int b = static_cast<std::uint8_t>(pending[0]);
      pending.erase(0, 1);
      return b;
    }
    while (socket.call(0x0100) != 1) {
      if (clock_ms() >= deadline) return -1;
      usleep(1000);
    }
    return socket.call(0x0200) & 0xFF;
  }

  // `n` bytes of a reply already begun: on the socket, they wait in the ring, so the calls
  // go out together.
  std::string read_known(size_t n, long long deadline) {
    if (on_pty || n == 0) {
      std::string got;
      for (size_t i = 0; i < n; ++i) {
        int b = read_byte(deadline);
        if (b < 0) break;
        got += static_cast<char>(b);
      }
      return got;
    }
    std::string calls;
    for (size_t i = 0; i < n; ++i) calls += std::string("\x00\x02", 2);
    if (write(socket.fd, calls.data(), calls.size()) != static_cast<ssize_t>(calls.size()))
      return {};
    std::string answers = socket.read_bytes(2 * n);
    std::string got;
    for (size_t i = 0; i + 1 < answers.size(); i += 2) got += answers[i];
    return got;
  }

  Reply read_reply(int timeout_ms = 20000) {
    long long deadline = clock_ms() + timeout_ms;
    Reply r;
    int channel = read_byte(deadline);
    if (channel < 0) return r;
    int code = read_byte(deadline);
    if (code < 0) return r;
    r.channel = channel;
    r.code = code;
    if (code == 0) return r;
    if (code == 6 || code == 7) {
      int count = read_byte(deadline);
      if (count >= 0) r.body = read_known(static_cast<size_t>(count) + 1, deadline);
      return r;
    }
    for (int b; (b = read_byte(deadline)) > 0;) r.body += static_cast<char>(b);
    return r;
  }

  Reply frame(int channel, int code, const std::string& data) {
    std::string f;
    f += static_cast<char>(channel);
    f += static_cast<char>(code);
    f += static_cast<char>(data.size() - 1);
    write_bytes(f + data);
    return read_reply();
  }
  Reply command(int channel, const std::string& line) { return frame(channel, 1, line); }
  Reply data(int channel, const std::string& bytes) { return frame(channel, 0, bytes); }

  // Terminal mode to host mode, as a host program does at its start.
  std::string enter_host_mode() {
    write_bytes("\x1bJHOST1\r");
    std::string echo;
    long long deadline = clock_ms() + 20000;
    while (echo.size() < 10) {
      int b = read_byte(deadline);
      if (b < 0) break;
      echo += static_cast<char>(b);
    }
    return echo;
  }

  // Terminal mode: what the screen shows until `needle` appeared (or the time ran out).
  std::string screen_until(std::string& seen, const std::string& needle, int timeout_ms = 30000) {
    long long deadline = clock_ms() + timeout_ms;
    while (seen.find(needle) == std::string::npos) {
      int b = read_byte(deadline);
      if (b < 0) break;
      seen += static_cast<char>(b);
    }
    return seen;
  }
};

class DriverPair : public ::testing::Test {
 protected:
  std::string base;
  std::string dir_a, dir_b;  // the two runtime directories
  std::string line;          // the slave of the null-modem pty, held by driver A

  void SetUp() override {
    base = test_util::make_temp_dir("zirko-pair");
    dir_a = base + "/a";
    dir_b = base + "/b";
    line = base + "/line";
  }

  void TearDown() override {
    for (const std::string& dir : {dir_b, dir_a}) unload(dir);
    test_util::remove_tree(base);
  }

  test_util::ProcessOptions options(const std::string& dir) const {
    test_util::ProcessOptions o;
    o.cwd = base;
    o.env = {{"ZIRKO_RUNTIME_DIR", dir}};
    o.unset_env = {"ZIRKO_FOREGROUND", "ZIRKO_PTY",  "ZIRKO_COM1",
                   "ZIRKO_COM2",       "ZIRKO_COM3", "ZIRKO_COM4"};
    o.stdin_is_devnull = true;
    return o;
  }

  // Driver A makes the line, driver B opens it; both on COM1 at the highest KISS rate.
  bool start_pair(const std::vector<std::string>& extra = {}) {
    auto a = options(dir_a);
    a.env.push_back({"ZIRKO_COM1", "pty:" + line});
    auto b = options(dir_b);
    b.env.push_back({"ZIRKO_COM1", line});
    std::vector<std::string> args = {kBinary, "-N", "-PKISS1", "-B57600"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (test_util::run_process(args, a).exit_code != 0) return false;
    return test_util::run_process(args, b).exit_code == 0;
  }

  // Both drivers make a pty for their line; the test joins the two slaves itself.
  bool start_relayed_pair(const std::string& line_a, const std::string& line_b,
                          const std::vector<std::string>& extra = {}) {
    auto a = options(dir_a);
    a.env.push_back({"ZIRKO_COM1", "pty:" + line_a});
    auto b = options(dir_b);
    b.env.push_back({"ZIRKO_COM1", "pty:" + line_b});
    std::vector<std::string> args = {kBinary, "-N", "-PKISS1", "-B57600"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (test_util::run_process(args, a).exit_code != 0) return false;
    return test_util::run_process(args, b).exit_code == 0;
  }

  // The driver of `dir` unloaded as a user does it, killed when it does not answer.
  void unload(const std::string& dir) {
    if (!test_util::file_exists(dir + "/int-fd")) return;
    std::string log =
        test_util::file_exists(dir + "/zirko.log") ? test_util::read_file(dir + "/zirko.log") : "";
    test_util::run_process({kBinary, "-N", "-U"}, options(dir));
    for (size_t at = 0; (at = log.find("pid ", at)) != std::string::npos; at += 4) {
      int pid = std::atoi(log.c_str() + at + 4);
      std::string comm = "/proc/" + std::to_string(pid) + "/comm";
      if (pid > 0 && test_util::file_exists(comm) && test_util::read_file(comm) == "zirko\n")
        kill(pid, SIGKILL);
    }
  }
};

// Polls channel `channel` until a reply that is not code 0 comes (or the time runs out).
inline Reply poll_until_news(HostProgram& host, int channel, int timeout_ms = 60000) {
  long long deadline = clock_ms() + timeout_ms;
  for (;;) {
    Reply r = host.command(channel, "G");
    if (r.code != 0 || clock_ms() >= deadline) return r;
    usleep(5000);
  }
}

inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(generator() & 0xFF);
  return s;
}

// The six numbers of L on a connection channel: link messages and data waiting, frames not yet
// sent, frames unacknowledged, retries, state.
inline std::vector<int> link_status(HostProgram& host, int channel) {
  Reply r = host.command(channel, "L");
  std::vector<int> numbers;
  std::istringstream in(r.body);
  for (int n; in >> n;) numbers.push_back(n);
  if (r.code != 1 || numbers.size() != 6) return {};
  return numbers;
}

struct Side {
  Side(HostProgram* h, std::string data) : host(h), out(std::move(data)) {}
  HostProgram* host;
  std::string out;       // what this host sends
  size_t sent = 0;       // bytes the driver took
  std::string in;        // what this host received
  std::string texts;     // link messages that came in between
  int busy_replies = 0;  // data refused for lack of buffers (sent again later)
};

// One turn of a host program: hand over a block when the link is up and has room (fewer than
// 4 frames unsent or unacknowledged), take what came in.
inline bool take_turn(Side& side) {
  bool progress = false;
  if (side.sent < side.out.size()) {
    std::vector<int> status = link_status(*side.host, 1);
    EXPECT_EQ(status.size(), 6u);
    if (status.size() == 6 && status[5] >= 4 && status[2] + status[3] < 4) {
      size_t n = std::min<size_t>(256, side.out.size() - side.sent);
      Reply r = side.host->data(1, side.out.substr(side.sent, n));
      if (r.code == 0) {
        side.sent += n;
        progress = true;
      } else if (r.code == 2 && r.body == "TNC BUSY - LINE IGNORED") {
        ++side.busy_replies;
      } else {
        ADD_FAILURE() << "data refused: code " << r.code << " " << r.body;
        return false;
      }
    }
  }
  for (int i = 0; i < 16; ++i) {
    Reply g = side.host->command(1, "G");
    if (g.code == 0) break;
    progress = true;
    if (g.code == 7) {
      side.in += g.body;
    } else {
      side.texts += std::to_string(g.code) + ":" + g.body + "\n";
      if (g.code < 0) return false;
    }
  }
  return progress;
}

// Both host programs send all their data and take everything that comes, turn by turn.
inline void exchange(Side& sa, Side& sb) {
  const size_t a_gets = sb.out.size(), b_gets = sa.out.size();
  long long deadline = clock_ms() + 15 * 60 * 1000;
  long long last_progress = clock_ms();
  while (sa.in.size() < a_gets || sb.in.size() < b_gets || sa.sent < b_gets || sb.sent < a_gets) {
    bool pa = take_turn(sa);
    bool pb = take_turn(sb);
    if (::testing::Test::HasFailure()) break;
    if (pa || pb) {
      last_progress = clock_ms();
    } else {
      ASSERT_LT(clock_ms() - last_progress, 120000)
          << "stalled at A " << sa.sent << "/" << sa.in.size() << ", B " << sb.sent << "/"
          << sb.in.size();
      usleep(2000);
    }
    ASSERT_LT(clock_ms(), deadline);
    ASSERT_LE(sa.in.size(), a_gets);
    ASSERT_LE(sb.in.size(), b_gets);
  }
}

}  // namespace zirko_test
