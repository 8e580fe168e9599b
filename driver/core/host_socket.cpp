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
constexpr int kCallSpace = 512;    // bytes of calls read but not served yet

struct HostConnection {
  int fd;
  std::uint8_t in[kCallSpace];
  int in_length;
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

// Reads calls only while there is room to keep them: a caller that never reads its answers,
// or writes faster than the driver takes its bytes, is held back by the socket instead of
// making the driver buffer without end.
int wanted_events(const HostConnection* c) {
  int events = 0;
  if (c->in_length < kCallSpace) events |= kLoopReadable;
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

// A call that writes a byte into the driver: function 3, or 1 of the DRSI-style entry.
bool writes_input(std::uint16_t ax) {
  return (ax >> 8) == (driver_options.drsi_api ? 1 : 3);
}

// Serves the calls read so far, in order, while their answers have room. A write waits while
// the driver keeps no more input (its host has written far ahead of its reading); the calls
// behind it wait with it.
void serve_calls(HostConnection* c) {
  int next = 0;
  while (c->in_length - next >= 2 && kAnswerSpace - c->out_length >= 2) {
    std::uint16_t ax = static_cast<std::uint16_t>(c->in[next] | c->in[next + 1] << 8);
    if (writes_input(ax) && host_input_room() == 0) break;
    next += 2;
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
  for (int i = next; i < c->in_length; ++i) c->in[i - next] = c->in[i];
  c->in_length -= next;
  flush(c);
}

void read_calls(HostConnection* c) {
  long n =
      fd_read(c->fd, c->in + c->in_length, static_cast<std::size_t>(kCallSpace - c->in_length));
  if (n <= 0) {
    if (n == 0 || !fd_would_block()) drop(c);
    return;
  }
  c->in_length += static_cast<int>(n);
  serve_calls(c);
}

void on_connection(int fd, int events, void* data) {
  auto* c = static_cast<HostConnection*>(data);
  if (c->fd != fd) return;
  if (events & kLoopWritable) {
    flush(c);
    serve_calls(c);
  }
  if (c->fd >= 0 && listen_fd >= 0 && (events & kLoopReadable)) {
    if (c->in_length < kCallSpace)
      read_calls(c);
    else if (fd_peer_closed(c->fd))
      drop(c);  // a hang-up is reported even while the calls are not read
  }
  if (c->fd >= 0 && listen_fd >= 0) loop_modify_fd(c->fd, wanted_events(c));
  host_socket_resume();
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

void host_socket_resume() {
  for (HostConnection& c : connections) {
    if (c.fd < 0 || listen_fd < 0 || c.in_length < 2) continue;
    int before = c.in_length;
    serve_calls(&c);
    if (c.fd >= 0 && listen_fd >= 0 && c.in_length != before)
      loop_modify_fd(c.fd, wanted_events(&c));
  }
}

bool host_socket_waiting() {
  for (const HostConnection& c : connections)
    if (c.fd >= 0 && (c.in_length > 0 || c.out_length > 0)) return true;
  return false;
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
