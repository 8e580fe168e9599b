// The host byte streams on a descriptor, as a host program on a serial line sees them: bytes
// it writes enter the driver as by function 3, and whatever function 1 would report is written
// back. Used by the pty host interface and by the stream sockets.
//
// A paced stream answers like a TNC on a serial line of a given speed: every byte of output
// takes its byte time (10 bit times), so a host that polls as fast as it gets answers polls at
// the rate such a TNC would allow. What the host writes is taken as it comes (its bytes are
// not delayed), so that data from the host reaches the radio as early as the driver can send
// it.
#pragma once

#include <cstdint>

#include "driver/host/host_interface.h"

struct HostStream {
  int fd;
  // Bytes read from the descriptor but not yet given to the driver: they wait while output is
  // pending, so that a program writing ahead of its reading never has a reply cut.
  std::uint8_t taken[kRingSize];
  int taken_length;
  int taken_next;
  // Pacing: nanoseconds per byte, 0 for none.
  std::uint64_t byte_ns;
  std::uint64_t out_free_ns;  // when the output line is free
  int out_due;                // bytes of host_out_ring on the line, written at out_due_ns
  std::uint64_t out_due_ns;
  int timer;  // the loop timer that moves a paced stream on, or -1
  // Called after the timer moved the stream on, so that its owner can watch the events of
  // host_stream_events.
  void (*moved)();
};

void host_stream_start(HostStream* s, int fd, void (*moved)());
// Sets the speed (bytes per second 0: no pacing).
void host_stream_set_rate(HostStream* s, std::uint32_t bytes_per_second);
// The check of function 1 (running the host service once when host_out_ring is empty), the
// writing of what waits, then the bytes taken before, one at a time.
void host_stream_poll(HostStream* s);
// Handles the loop's events for s->fd; false when the other end has gone (read end or error).
bool host_stream_event(HostStream* s, int events);
// The events to watch for: readable while the driver keeps more input and nothing taken
// waits, writable while output is to be written now.
int host_stream_events(const HostStream* s);
// After a host went away: its unread output, its unserved input and a host frame it left half
// sent are dropped, so that the next host starts in step (in host mode a new frame begins with
// its next byte).
void host_stream_forget(HostStream* s);
// Stops the stream's timer (the descriptor is the owner's to close).
void host_stream_stop(HostStream* s);
