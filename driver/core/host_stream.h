// The host byte streams on a descriptor, as a host program on a serial line sees them: bytes
// it writes enter the driver as by function 3, and whatever function 1 would report is written
// back at once. Used by the pty host interface and by the stream sockets.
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
};

void host_stream_start(HostStream* s, int fd);
// The check of function 1 (running the host service once when host_out_ring is empty), the
// writing of what waits, then the bytes taken before, one at a time.
void host_stream_poll(HostStream* s);
// Handles the loop's events for s->fd; false when the other end has gone (read end or error).
bool host_stream_event(HostStream* s, int events);
// The events to watch for: readable while the driver keeps more input and nothing taken
// waits, writable while output waits.
int host_stream_events(const HostStream* s);
// After a host went away: its unread output, its unserved input and a host frame it left half
// sent are dropped, so that the next host starts in step (in host mode a new frame begins with
// its next byte).
void host_stream_forget(HostStream* s);
