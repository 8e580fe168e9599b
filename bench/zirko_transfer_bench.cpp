// Throughput of a connection between two drivers joined by a KISS null-modem pty: host programs
// in host mode on both sockets send 100 KB each way at once. The figure is the bytes delivered
// (both directions together) per second of wall time, from the connect to the last byte.
// The arguments are the burst size (O) and the response delay (@T2, ticks of 10 ms) of both
// drivers.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/core/zirko_main.h"

namespace {

bool read_full(int fd, void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A host program on the driver's socket, in host mode.
struct Host {
  int fd = -1;

  bool connect_to(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    for (int i = 0; i < 1000; ++i) {
      fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char hello[11];
        return read_full(fd, hello, sizeof hello);
      }
      close(fd);
      fd = -1;
      usleep(10000);
    }
    return false;
  }
  int call(std::uint16_t ax) {
    std::uint8_t c[2] = {static_cast<std::uint8_t>(ax), static_cast<std::uint8_t>(ax >> 8)};
    if (write(fd, c, 2) != 2 || !read_full(fd, c, 2)) return -1;
    return c[0] | c[1] << 8;
  }
  // Calls of one function for each byte of `bytes`, sent together; the AL answers.
  std::string calls(std::uint8_t function, const std::string& bytes) {
    std::string out, in(2 * bytes.size(), '\0');
    for (char b : bytes) {
      out += b;
      out += static_cast<char>(function);
    }
    if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return {};
    if (!read_full(fd, in.data(), in.size())) return {};
    std::string al;
    for (size_t i = 0; i < in.size(); i += 2) al += in[i];
    return al;
  }
  int byte() {
    for (int i = 0; i < 100000; ++i) {
      if (call(0x0100) == 1) return call(0x0200) & 0xFF;
      usleep(500);
    }
    return -1;
  }
  // One frame and its reply: code, and the text or data.
  int frame(int channel, int code, const std::string& data, std::string* body) {
    std::string f = {static_cast<char>(channel), static_cast<char>(code),
                     static_cast<char>(data.size() - 1)};
    calls(0x03, f + data);
    body->clear();
    if (byte() < 0) return -1;
    int reply = byte();
    if (reply == 6 || reply == 7) {
      int count = byte();
      *body = calls(0x02, std::string(static_cast<size_t>(count) + 1, '\0'));
    } else if (reply > 0) {
      for (int b; (b = byte()) > 0;) *body += static_cast<char>(b);
    }
    return reply;
  }
  std::string command(int channel, const std::string& line) {
    std::string body;
    frame(channel, 1, line, &body);
    return body;
  }
};

struct Driver {
  std::string dir;
  int pid = -1;
  Host host;
};

bool start_driver(Driver& d, const std::string& dir, const std::string& com1) {
  d.dir = dir;
  d.pid = fork();
  if (d.pid == 0) {
    setenv("ZIRKO_RUNTIME_DIR", dir.c_str(), 1);
    setenv("ZIRKO_FOREGROUND", "1", 1);
    setenv("ZIRKO_COM1", com1.c_str(), 1);
    const char* argv[] = {"zirko", "-N", "-PKISS1", "-B57600", nullptr};
    _exit(zirko_main(4, argv));
  }
  if (!d.host.connect_to(dir + "/int-fd")) return false;
  d.host.calls(0x03, "\x1bJHOST1\r");
  while (d.host.call(0x0100) == 1) d.host.call(0x0200);
  return true;
}

void stop_driver(Driver& d) {
  if (d.host.fd >= 0) {
    d.host.call(0xFF00);
    close(d.host.fd);
  }
  if (d.pid > 0) {
    int status = 0;
    waitpid(d.pid, &status, 0);
  }
}

struct Side {
  Host* host;
  std::string out, in;
  size_t sent = 0;
};

// Hands over a block when the link is up and fewer than 4 frames wait unsent or
// unacknowledged; takes what came.
bool turn(Side& s) {
  bool progress = false;
  if (s.sent < s.out.size()) {
    std::istringstream status(s.host->command(1, "L"));
    std::vector<int> f;
    for (int n; status >> n;) f.push_back(n);
    if (f.size() == 6 && f[5] >= 4 && f[2] + f[3] < 4) {
      size_t n = std::min<size_t>(256, s.out.size() - s.sent);
      std::string body;
      if (s.host->frame(1, 0, s.out.substr(s.sent, n), &body) == 0) {
        s.sent += n;
        progress = true;
      }
    }
  }
  for (int i = 0; i < 16; ++i) {
    std::string body;
    int code = s.host->frame(1, 1, "G", &body);
    if (code <= 0) break;
    progress = true;
    if (code == 7) s.in += body;
  }
  return progress;
}

void BM_TwoDriverTransfer(benchmark::State& state) {
  const size_t kSize = 100 * 1024;
  const std::string burst = "O " + std::to_string(state.range(0));
  const std::string delay = "@T2 " + std::to_string(state.range(1));
  for (auto _ : state) {
    char pattern[] = "/tmp/zirko-transfer-XXXXXX";
    std::string base = mkdtemp(pattern);
    Driver a, b;
    bool up = start_driver(a, base + "/a", "pty:" + base + "/line") &&
              start_driver(b, base + "/b", base + "/line");
    if (up) {
      a.host.command(0, "I KA1AAA");
      b.host.command(0, "I KB2BBB");
      for (Host* h : {&a.host, &b.host}) {
        h->command(0, burst);
        h->command(0, delay);
      }
      auto started = std::chrono::steady_clock::now();
      a.host.command(1, "C KB2BBB");
      // Data for a channel without a connection is dropped: wait for both ends to be up.
      for (Host* h : {&a.host, &b.host}) {
        std::string body;
        while (h->frame(1, 1, "G", &body) != 3) usleep(1000);
      }
      std::mt19937 generator(7);
      Side sa{&a.host, std::string(kSize, '\0'), "", 0};
      Side sb{&b.host, std::string(kSize, '\0'), "", 0};
      for (char& c : sa.out) c = static_cast<char>(generator());
      for (char& c : sb.out) c = static_cast<char>(generator());
      while (sa.in.size() < kSize || sb.in.size() < kSize) {
        bool pa = turn(sa), pb = turn(sb);
        if (!pa && !pb) usleep(1000);
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes(10)) break;
      }
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      state.SetIterationTime(seconds);
      if (sa.in != sb.out || sb.in != sa.out) state.SkipWithError("the data arrived damaged");
      state.counters["bytes_per_second"] =
          benchmark::Counter(static_cast<double>(sa.in.size() + sb.in.size()) / seconds);
    } else {
      state.SkipWithError("the drivers did not start");
    }
    stop_driver(b);
    stop_driver(a);
    std::filesystem::remove_all(base);
  }
}

BENCHMARK(BM_TwoDriverTransfer)
    ->Args({2, 150})
    ->Args({7, 150})
    ->Args({2, 10})
    ->Args({7, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
