#include "driver/core/resident_client.h"

#include <cstdio>

#include "driver/core/driver_options.h"
#include "driver/core/resident_entry.h"
#include "platform/local_socket.h"
#include "platform/process.h"

std::string runtime_dir;

namespace {

constexpr int kHelloTimeoutMs = 2000;

int resident_fd = -1;
bool own_entry = false;
bool lost = false;

// Reads the greeting of a fresh connection: which entry answers there (0: none).
int read_hello(int fd) {
  unsigned uid = 0;
  // A socket of another user in our directory is never spoken to.
  if (!socket_peer_uid(fd, &uid) || uid != user_id()) return 0;
  std::uint8_t hello[kSignatureSize];
  int got = 0;
  while (got < kSignatureSize) {
    if (!fd_wait_readable(fd, kHelloTimeoutMs)) return 0;
    long n = fd_read(fd, hello + got, sizeof hello - static_cast<std::size_t>(got));
    if (n <= 0) return 0;
    got += static_cast<int>(n);
  }
  return signature_kind(hello);
}

}  // namespace

std::string vector_socket_path(int vector) {
  char name[8];
  std::snprintf(name, sizeof name, "int-%02x", vector & 0xFF);
  return runtime_dir + "/" + name;
}

bool connect_resident(int vector) {
  resident_disconnect();
  std::string path = vector_socket_path(vector);
  int fd = socket_connect(path.c_str());
  if (fd < 0) return false;
  int kind = read_hello(fd);
  if (kind == 0) {
    fd_close(fd);
    return false;
  }
  resident_fd = fd;
  lost = false;
  driver_options.api_vector = static_cast<std::uint8_t>(vector);
  driver_options.drsi_api = kind == 2;
  return true;
}

bool find_resident(bool remove_stale) {
  for (int v = 0xFF; v >= 0x40; --v) {
    std::string path = vector_socket_path(v);
    if (!path_exists(path.c_str())) continue;
    if (connect_resident(v)) return true;
    if (remove_stale && socket_is_stale(path.c_str())) path_remove(path.c_str());
  }
  return false;
}

std::uint16_t call_resident(std::uint16_t ax) {
  if (own_entry) return resident_entry(ax);
  if (resident_fd < 0 || lost) return kBadFunction;
  std::uint8_t call[2] = {static_cast<std::uint8_t>(ax), static_cast<std::uint8_t>(ax >> 8)};
  std::uint8_t answer[2];
  if (!fd_write_full(resident_fd, call, 2) || !fd_read_full(resident_fd, answer, 2)) {
    lost = true;
    return kBadFunction;
  }
  return static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
}

bool resident_lost() {
  return !own_entry && lost;
}

void call_own_entry() {
  resident_disconnect();
  own_entry = true;
}

void resident_disconnect() {
  fd_close(resident_fd);
  resident_fd = -1;
  own_entry = false;
}
