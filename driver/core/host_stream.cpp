#include "driver/core/host_stream.h"

#include "driver/core/resident_entry.h"
#include "driver/host/host_state.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"

namespace {

// Writes what waits in host_out_ring; what the descriptor does not take stays in the ring.
// False when the descriptor refuses it for good (the other end has gone).
bool write_out(HostStream* s) {
  std::uint8_t chunk[kRingSize];
  int length = 0;
  for (std::uint16_t c = host_out_ring.read; c != host_out_ring.write; ++c)
    chunk[length++] = host_out_ring.data[c % kRingSize];
  if (length == 0) return true;
  long n = fd_write(s->fd, chunk, static_cast<std::size_t>(length));
  if (n > 0) host_out_ring.read = static_cast<std::uint16_t>(host_out_ring.read + n);
  return n >= 0 || fd_would_block();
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

}  // namespace

void host_stream_start(HostStream* s, int fd) {
  s->fd = fd;
  s->taken_length = 0;
  s->taken_next = 0;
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
  if (ring_pending(host_out_ring) != 0) events |= kLoopWritable;
  return events;
}

void host_stream_forget(HostStream* s) {
  s->taken_length = s->taken_next = 0;
  host_input_reset();
  host_in_ring.read = host_in_ring.write;
  host_out_ring.read = host_out_ring.write;
  if (host_mode != 0) frame_state = 0;
}
