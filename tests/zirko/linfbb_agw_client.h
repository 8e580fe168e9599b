// A station on Dire Wolf's connected-mode link layer, driven through its AGW interface on a
// loopback TCP port: register a callsign, connect, send and receive data, see the link end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zirko_test {

// One AGW frame: a 36-byte header (port, kind, PID, two callsigns, the data length, all
// little-endian) and its data.
struct AgwFrame {
  char kind = 0;
  std::string call_from, call_to, data;
};

struct AgwClient {
  int fd = -1;
  std::string pending;

  ~AgwClient() {
    if (fd >= 0) close(fd);
  }

  bool connect_to(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }

  bool send(char kind, const std::string& from, const std::string& to, const std::string& data,
            int pid = 0) {
    std::string h(36, '\0');
    h[4] = kind;
    h[6] = static_cast<char>(pid);
    std::memcpy(&h[8], from.data(), std::min<size_t>(from.size(), 9));
    std::memcpy(&h[18], to.data(), std::min<size_t>(to.size(), 9));
    for (int i = 0; i < 4; ++i) h[28 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    std::string f = h + data;
    return write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size());
  }

  // The next frame, or one of kind 0 when none came within `timeout_ms`.
  AgwFrame receive(int timeout_ms) {
    for (;;) {
      if (pending.size() >= 36) {
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
          n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(pending[28 + i])) << (8 * i);
        if (pending.size() >= 36 + n) {
          AgwFrame f;
          f.kind = pending[4];
          f.call_from = std::string(pending.c_str() + 8, strnlen(pending.c_str() + 8, 10));
          f.call_to = std::string(pending.c_str() + 18, strnlen(pending.c_str() + 18, 10));
          f.data = pending.substr(36, n);
          pending.erase(0, 36 + n);
          return f;
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return {};
      char buffer[4096];
      ssize_t r = read(fd, buffer, sizeof buffer);
      if (r <= 0) return {};
      pending.append(buffer, static_cast<size_t>(r));
    }
  }
};

}  // namespace zirko_test
