#include "driver/core/host_stream.h"

#include "driver/core/resident_entry.h"
#include "driver/host/host_state.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

void on_timer(std::uint64_t, void* data);

// Wakes the stream at `at_ns` (monotonic), replacing an earlier wake-up.
void wake_at(HostStream* s, std::uint64_t at_ns) {
  if (s->timer >= 0) loop_remove_timer(s->timer);
  std::uint64_t now = loop_now_ns();
  s->timer = loop_add_timer(at_ns > now ? at_ns - now : 1, on_timer, s);
}

// Writes `length` bytes from the start of host_out_ring; what the descriptor does not take
// stays in the ring. Returns how many went, or -1 when the descriptor refuses for good (the
// other end has gone).
long write_ring(HostStream* s, int length) {
  std::uint8_t chunk[kRingSize];
  std::uint16_t c = host_out_ring.read;
  for (int i = 0; i < length; ++i, ++c) chunk[i] = host_out_ring.data[c % kRingSize];
  if (length == 0) return 0;
  long n = fd_write(s->fd, chunk, static_cast<std::size_t>(length));
  if (n > 0) host_out_ring.read = static_cast<std::uint16_t>(host_out_ring.read + n);
  return n >= 0 || fd_would_block() ? (n > 0 ? n : 0) : -1;
}

// Writes what waits in host_out_ring. Paced, the bytes go onto the line first and are written
// once their byte times have passed, as the last of them would reach the host on a serial
// line; meanwhile the host service produces nothing more (the ring is not empty). False when
// the other end has gone.
bool write_out(HostStream* s) {
  if (s->byte_ns == 0) {
    s->out_due = 0;
    return write_ring(s, ring_pending(host_out_ring)) >= 0;
  }
  std::uint64_t now = loop_now_ns();
  if (s->out_due == 0) {
    int pending = ring_pending(host_out_ring);
    if (pending == 0) return true;
    std::uint64_t start = s->out_free_ns > now ? s->out_free_ns : now;
    s->out_due = pending;
    s->out_due_ns = start + static_cast<std::uint64_t>(pending) * s->byte_ns;
    s->out_free_ns = s->out_due_ns;
  }
  if (now < s->out_due_ns) {
    wake_at(s, s->out_due_ns);
    return true;
  }
  long n = write_ring(s, s->out_due);
  if (n < 0) return false;
  s->out_due -= static_cast<int>(n);
  return true;
}

void check_and_write(HostStream* s) {
  host_output_check();
  write_out(s);
}

// Gives the bytes taken to the driver, one at a time as function 3 does, while the output of
// the previous ones has gone out.
void give_taken(HostStream* s) {
  while (s->taken_next < s->taken_length && ring_pending(host_out_ring) == 0 &&
         host_input_room() > 0) {
    host_input_give(s->taken[s->taken_next++]);
    check_and_write(s);
  }
  if (s->taken_next == s->taken_length) s->taken_length = s->taken_next = 0;
}

void on_timer(std::uint64_t, void* data) {
  auto* s = static_cast<HostStream*>(data);
  loop_remove_timer(s->timer);
  s->timer = -1;
  if (s->fd < 0) return;
  write_out(s);
  give_taken(s);
  if (s->moved != nullptr) s->moved();
}

}  // namespace

void host_stream_start(HostStream* s, int fd, void (*moved)()) {
  s->fd = fd;
  s->taken_length = 0;
  s->taken_next = 0;
  s->byte_ns = 0;
  s->out_free_ns = s->out_due_ns = 0;
  s->out_due = 0;
  s->timer = -1;
  s->moved = moved;
}

void host_stream_set_rate(HostStream* s, std::uint32_t bytes_per_second) {
  s->byte_ns = bytes_per_second == 0 ? 0 : kNsPerSecond / bytes_per_second;
}

void host_stream_poll(HostStream* s) {
  check_and_write(s);
  give_taken(s);
}

bool host_stream_event(HostStream* s, int events) {
  if (events & kLoopWritable) {
    if (!write_out(s)) return false;
    give_taken(s);
  }
  if ((events & kLoopReadable) && s->taken_length == 0) {
    int room = host_input_room() < kRingSize ? host_input_room() : kRingSize;
    long n = room > 0 ? fd_read(s->fd, s->taken, static_cast<std::size_t>(room)) : 0;
    if (n == 0 && room > 0) return false;
    if (n < 0 && !fd_would_block()) return false;
    if (n > 0) s->taken_length = static_cast<int>(n);
    give_taken(s);
  }
  // What the other end wrote before it hung up has been read above, as far as it is taken.
  return (events & kLoopHangup) == 0;
}

int host_stream_events(const HostStream* s) {
  int events = 0;
  if (s->taken_length == 0 && host_input_room() > 0) events |= kLoopReadable;
  bool to_write = s->byte_ns == 0 ? ring_pending(host_out_ring) != 0
                                  : s->out_due > 0 && loop_now_ns() >= s->out_due_ns;
  if (to_write) events |= kLoopWritable;
  return events;
}

void host_stream_forget(HostStream* s) {
  host_stream_stop(s);
  s->taken_length = s->taken_next = 0;
  s->out_due = 0;
  host_input_reset();
  host_in_ring.read = host_in_ring.write;
  host_out_ring.read = host_out_ring.write;
  if (host_mode != 0) frame_state = 0;
}

void host_stream_stop(HostStream* s) {
  if (s->timer >= 0) loop_remove_timer(s->timer);
  s->timer = -1;
}
