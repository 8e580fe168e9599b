#include "driver/core/host_socket.h"

#include <cstdint>
#include <string>

#include "driver/core/driver_options.h"
#include "driver/core/residency.h"
#include "driver/core/resident_entry.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"
#include "platform/process.h"

namespace {

constexpr int kMaxConnections = 16;
constexpr int kAnswerSpace = 512;  // bytes of answers that may wait for a slow reader

struct HostConnection {
  int fd;
  bool has_low;  // AL of a call whose AH has not come yet
  std::uint8_t low;
  std::uint8_t out[kAnswerSpace];
  int out_length;
};

int listen_fd = -1;
std::string socket_path;
HostConnection connections[kMaxConnections];

void drop(HostConnection* c) {
  loop_remove_fd(c->fd);
  fd_close(c->fd);
  c->fd = -1;
}

// Reads calls only while their answers have room: a caller that never reads its answers is
// held back instead of making the driver buffer without end.
int wanted_events(const HostConnection* c) {
  int events = 0;
  if (kAnswerSpace - c->out_length >= 2) events |= kLoopReadable;
  if (c->out_length > 0) events |= kLoopWritable;
  return events;
}

// Writes what the socket takes; the rest waits for the next writable event. A peer that went
// away is noticed by the next read.
void flush(HostConnection* c) {
  int done = 0;
  while (done < c->out_length) {
    long n = fd_write(c->fd, c->out + done, static_cast<std::size_t>(c->out_length - done));
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
  for (int i = done; i < c->out_length; ++i) c->out[i - done] = c->out[i];
  c->out_length -= done;
}

void serve_calls(HostConnection* c) {
  std::uint8_t in[kAnswerSpace];
  // Two bytes in, two bytes out: read no more than the answers have room for.
  int room = kAnswerSpace - c->out_length - (c->has_low ? 1 : 0);
  if (room < 1) return;
  long n = fd_read(c->fd, in, static_cast<std::size_t>(room));
  if (n <= 0) {
    if (n == 0 || !fd_would_block()) drop(c);
    return;
  }
  for (long i = 0; i < n; ++i) {
    if (!c->has_low) {
      c->low = in[i];
      c->has_low = true;
      continue;
    }
    c->has_low = false;
    std::uint16_t ax = static_cast<std::uint16_t>(c->low | in[i] << 8);
    std::uint16_t result = resident_entry(ax);
    c->out[c->out_length++] = static_cast<std::uint8_t>(result);
    c->out[c->out_length++] = static_cast<std::uint8_t>(result >> 8);
    if (unload_requested) {
      // The last answer still reaches the caller; then the interface goes away.
      fd_write_full(c->fd, c->out, static_cast<std::size_t>(c->out_length));
      c->out_length = 0;
      finish_unload();
      return;
    }
  }
  flush(c);
}

void on_connection(int fd, int events, void* data) {
  auto* c = static_cast<HostConnection*>(data);
  if (c->fd != fd) return;
  if (events & kLoopWritable) flush(c);
  if (events & kLoopReadable) serve_calls(c);
  if (c->fd >= 0 && listen_fd >= 0) loop_modify_fd(c->fd, wanted_events(c));
}

void on_listener(int fd, int, void*) {
  for (int accepted; (accepted = socket_accept(fd)) >= 0;) {
    unsigned uid = 0;
    HostConnection* slot = nullptr;
    for (HostConnection& c : connections)
      if (c.fd < 0) {
        slot = &c;
        break;
      }
    // Only the driver's own user may call it; another user's connection is closed before the
    // greeting.
    if (!socket_peer_uid(accepted, &uid) || uid != user_id() || slot == nullptr) {
      fd_close(accepted);
      continue;
    }
    std::uint8_t hello[kSignatureSize];
    entry_signature(driver_options.drsi_api, static_cast<std::uint16_t>(process_id()), hello);
    if (fd_write(accepted, hello, sizeof hello) != sizeof hello) {
      fd_close(accepted);
      continue;
    }
    *slot = HostConnection{};
    slot->fd = accepted;
    if (!loop_add_fd(accepted, kLoopReadable, on_connection, slot)) {
      fd_close(accepted);
      slot->fd = -1;
    }
  }
}

}  // namespace

bool host_socket_open(const char* path) {
  for (HostConnection& c : connections) c.fd = -1;
  listen_fd = socket_listen(path, 0600);
  if (listen_fd < 0) return false;
  socket_path = path;
  if (!loop_add_fd(listen_fd, kLoopReadable, on_listener, nullptr)) {
    host_socket_close();
    return false;
  }
  return true;
}

void host_socket_close() {
  for (HostConnection& c : connections)
    if (c.fd >= 0) drop(&c);
  if (listen_fd >= 0) {
    loop_remove_fd(listen_fd);
    fd_close(listen_fd);
    path_remove(socket_path.c_str());
  }
  listen_fd = -1;
}
