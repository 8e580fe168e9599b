// Host calls per second through the driver's socket, against the same client talking to a
// bare echo server on a Unix socket: what the driver's entry and event loop add to a call.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/core/zirko_main.h"

namespace {

std::string temp_dir() {
  char pattern[] = "/tmp/zirko-bench-XXXXXX";
  return mkdtemp(pattern);
}

int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  for (int i = 0; i < 500; ++i) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    usleep(10000);
  }
  close(fd);
  return -1;
}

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

// `batch` calls of function 0xFE (the version) per write, then their answers.
void run_calls(benchmark::State& state, int fd, int batch) {
  std::uint8_t calls[64], answers[64];
  for (int i = 0; i < batch; ++i) {
    calls[2 * i] = 0x00;
    calls[2 * i + 1] = 0xFE;
  }
  for (auto _ : state) {
    if (write(fd, calls, 2 * batch) != 2 * batch || !read_full(fd, answers, 2 * batch)) {
      state.SkipWithError("the connection broke");
      break;
    }
    benchmark::DoNotOptimize(answers);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

struct Driver {
  std::string dir;
  int pid = -1;
  int fd = -1;
};

Driver start_driver() {
  Driver d;
  d.dir = temp_dir();
  d.pid = fork();
  if (d.pid == 0) {
    setenv("ZIRKO_RUNTIME_DIR", (d.dir + "/rt").c_str(), 1);
    setenv("ZIRKO_FOREGROUND", "1", 1);
    const char* argv[] = {"zirko", "-N", nullptr};
    _exit(zirko_main(2, argv));
  }
  d.fd = connect_to(d.dir + "/rt/int-fd");
  std::uint8_t hello[11];
  if (d.fd >= 0 && !read_full(d.fd, hello, sizeof hello)) d.fd = -1;
  return d;
}

void stop_driver(Driver& d) {
  if (d.fd >= 0) {
    std::uint8_t unload[2] = {0x00, 0xFF}, answer[2];
    if (write(d.fd, unload, 2) == 2) read_full(d.fd, answer, 2);
    close(d.fd);
  }
  int status = 0;
  waitpid(d.pid, &status, 0);
  std::filesystem::remove_all(d.dir);
}

struct Echo {
  std::string dir;
  int pid = -1;
  int fd = -1;
};

Echo start_echo() {
  Echo e;
  e.dir = temp_dir();
  std::string path = e.dir + "/echo";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  e.pid = fork();
  if (e.pid == 0) {
    int c = accept(listener, nullptr, nullptr);
    char buffer[256];
    for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;)
      if (write(c, buffer, static_cast<size_t>(n)) != n) break;
    _exit(0);
  }
  close(listener);
  e.fd = connect_to(path);
  return e;
}

void stop_echo(Echo& e) {
  close(e.fd);
  int status = 0;
  waitpid(e.pid, &status, 0);
  std::filesystem::remove_all(e.dir);
}

void BM_DriverCalls(benchmark::State& state) {
  Driver d = start_driver();
  if (d.fd < 0) {
    state.SkipWithError("the driver did not start");
  } else {
    run_calls(state, d.fd, static_cast<int>(state.range(0)));
  }
  stop_driver(d);
}

void BM_EchoCalls(benchmark::State& state) {
  Echo e = start_echo();
  if (e.fd < 0) {
    state.SkipWithError("the echo server did not start");
  } else {
    run_calls(state, e.fd, static_cast<int>(state.range(0)));
  }
  stop_echo(e);
}

BENCHMARK(BM_DriverCalls)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_EchoCalls)->Arg(1)->Arg(16)->UseRealTime();

}  // namespace
