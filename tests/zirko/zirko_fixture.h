// A private runtime directory per test, the driver run as a process in it, and a host program's
// view of its socket. Every test's driver is unloaded (or killed) at the end.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/util/process.h"

namespace zirko_test {

inline const std::string kBinary = ZIRKO_BINARY;

// The driver's interrupt as a host program reaches it: connect, take the greeting, call.
struct Client {
  int fd = -1;
  std::string hello;

  bool connect_to(const std::string& path) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    hello = read_bytes(11);
    return hello.size() == 11;
  }
  std::string read_bytes(size_t n) {
    std::string got;
    while (got.size() < n) {
      char buffer[256];
      ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
      if (r <= 0) break;
      got.append(buffer, static_cast<size_t>(r));
    }
    return got;
  }
  void send_bytes(const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int call(std::uint16_t ax) {
    std::string c{static_cast<char>(ax & 0xFF), static_cast<char>(ax >> 8)};
    if (write(fd, c.data(), 2) != 2) return -1;
    std::string r = read_bytes(2);
    if (r.size() != 2) return -1;
    return static_cast<std::uint8_t>(r[0]) | static_cast<std::uint8_t>(r[1]) << 8;
  }
  // Types a line in terminal mode through the standard entry and collects the output.
  std::string type(const std::string& keys) {
    std::string out;
    for (char k : keys) {
      call(static_cast<std::uint16_t>(0x0300 | static_cast<std::uint8_t>(k)));
      out += drain();
    }
    return out + drain();
  }
  std::string drain() {
    std::string out;
    while (call(0x0100) == 1) out += static_cast<char>(call(0x0200) & 0xFF);
    return out;
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
};

class ZirkoTest : public ::testing::Test {
 protected:
  std::string base;
  std::string dir;  // the runtime directory

  void SetUp() override {
    base = test_util::make_temp_dir("zirko-e2e");
    dir = base + "/rt";
  }

  void TearDown() override {
    if (test_util::file_exists(dir + "/int-fd") || any_socket()) {
      run({"-N", "-U"});
      kill_logged_drivers();
    }
    test_util::remove_tree(base);
  }

  bool any_socket() {
    for (int v = 0x40; v <= 0xFF; ++v)
      if (test_util::file_exists(socket_path(v))) return true;
    return false;
  }

  // The drivers that started in this directory, by the pid their log names.
  void kill_logged_drivers() {
    std::string log =
        test_util::file_exists(dir + "/zirko.log") ? test_util::read_file(dir + "/zirko.log") : "";
    for (size_t at = 0; (at = log.find("pid ", at)) != std::string::npos; at += 4) {
      int pid = std::atoi(log.c_str() + at + 4);
      if (pid > 0) kill(pid, SIGKILL);
    }
  }

  std::string socket_path(int vector) const {
    char name[8];
    std::snprintf(name, sizeof name, "int-%02x", vector);
    return dir + "/" + name;
  }

  test_util::ProcessOptions options() const {
    test_util::ProcessOptions o;
    o.cwd = base;
    o.env = {{"ZIRKO_RUNTIME_DIR", dir}};
    o.unset_env = {"ZIRKO_FOREGROUND", "ZIRKO_PTY",  "ZIRKO_COM1",
                   "ZIRKO_COM2",       "ZIRKO_COM3", "ZIRKO_COM4"};
    o.stdin_is_devnull = true;
    return o;
  }

  test_util::ProcessResult run(std::vector<std::string> args, test_util::ProcessOptions o) const {
    args.insert(args.begin(), kBinary);
    return test_util::run_process(args, o);
  }
  test_util::ProcessResult run(std::vector<std::string> args) const {
    return run(std::move(args), options());
  }
};

inline std::string error_text(const std::string& text) {
  return "\nError: " + text + "\r\n";
}

inline std::string box_edge(const char* left, const char* right) {
  std::string s = left;
  for (int i = 0; i < 37; ++i) s += "\u2500";
  return s + right + "\r\n";
}
inline std::string box_line(const std::string& inner) {
  return "\u2502" + inner + "\u2502\r\n";
}

// The banner of a driver without ports.
inline std::string banner(const std::string& counts) {
  std::string date = __DATE__;
  return box_edge("\u250c", "\u2510") +
         box_line(" ZIRKO 2.10 (" + date + ")" + std::string(37 - 14 - date.size(), ' ')) +
         box_line(" KQ firmware 2.3b with DAMA          ") +
         box_line(" Free for non-commercial amateur use ") + box_edge("\u251c", "\u2524") +
         box_line(counts) + box_edge("\u2514", "\u2518");
}

}  // namespace zirko_test
