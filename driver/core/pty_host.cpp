#include "driver/core/pty_host.h"

#include <cstdint>
#include <string>

#include "driver/core/resident_entry.h"
#include "driver/host/host_interface.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"
#include "platform/log_file.h"
#include "platform/pty_link.h"

namespace {

int master = -1;
bool watched = false;
std::string link;
// Bytes read from the pty but not yet given to the driver: they wait while output is pending.
std::uint8_t taken[kRingSize];
int taken_length = 0;
int taken_next = 0;
constexpr unsigned kIdleCheckTicks = 8;

// Writes what waits in host_out_ring; what the pty does not take stays in the ring.
void write_out() {
  std::uint8_t chunk[kRingSize];
  int length = 0;
  for (std::uint16_t c = host_out_ring.read; c != host_out_ring.write; ++c)
    chunk[length++] = host_out_ring.data[c % kRingSize];
  if (length == 0) return;
  long n = fd_write(master, chunk, static_cast<std::size_t>(length));
  if (n > 0) host_out_ring.read = static_cast<std::uint16_t>(host_out_ring.read + n);
}

void check_and_write() {
  if (ring_pending(host_out_ring) == 0) run_host_service();
  write_out();
}

// Gives the bytes taken from the pty to the driver, one at a time as function 3 does, while the
// output of the previous ones has gone out: a reply never has to be cut because the program
// writes faster than it reads.
void give_taken() {
  while (taken_next < taken_length && ring_pending(host_out_ring) == 0 && host_input_room() > 0) {
    host_input_give(taken[taken_next++]);
    check_and_write();
  }
  if (taken_next == taken_length) taken_length = taken_next = 0;
}

// A fast writer is held back by the pty: the driver reads only while it keeps more input and
// nothing taken before waits.
int wanted_events() {
  int events = 0;
  if (taken_length == 0 && host_input_room() > 0) events |= kLoopReadable;
  if (ring_pending(host_out_ring) != 0) events |= kLoopWritable;
  return events;
}

void unwatch() {
  if (watched) loop_remove_fd(master);
  watched = false;
}

void on_pty(int fd, int events, void*) {
  if (events & kLoopWritable) {
    write_out();
    give_taken();
  }
  if ((events & kLoopReadable) && taken_length == 0) {
    int room = host_input_room() < kRingSize ? host_input_room() : kRingSize;
    long n = room > 0 ? fd_read(fd, taken, static_cast<std::size_t>(room)) : 0;
    if (n < 0 && !fd_would_block()) {
      // The last program closed the pty: wait for the next one at the ticks.
      unwatch();
      return;
    }
    if (n > 0) taken_length = static_cast<int>(n);
    give_taken();
  }
  if (watched) loop_modify_fd(master, wanted_events());
}

}  // namespace

bool pty_host_open(const char* link_path) {
  std::string error;
  master = pty_create(link_path, &error);
  if (master < 0) {
    log_line(("no pty host interface: " + error).c_str());
    return false;
  }
  link = link_path;
  watched = false;
  return true;
}

void pty_host_poll() {
  if (master < 0) return;
  // While nobody has the pty open there is nothing to write: look for a new user at every
  // eighth tick only (about twice a second), so that an idle driver wakes as little as it can.
  static unsigned idle_ticks = 0;
  if (!watched && ++idle_ticks % kIdleCheckTicks != 0) return;
  if (!pty_peer_open(master)) {
    // While nobody has it open nothing is written: output waits in host_out_ring.
    unwatch();
    return;
  }
  if (!watched) watched = loop_add_fd(master, wanted_events(), on_pty, nullptr);
  check_and_write();
  give_taken();
  if (watched) loop_modify_fd(master, wanted_events());
}

void pty_host_close() {
  if (master < 0) return;
  unwatch();
  fd_close(master);
  master = -1;
  taken_length = taken_next = 0;
  pty_remove_link(link.c_str());
}
