// Starting and stopping the port drivers on this machine (start-up and unload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whether this build can drive every attached port, checked at start-up after the baud list:
// a modem port needs a simulated channel (error 16, "Serial modems don't work in this
// system"); the SCC card must answer its read-back test (error 3; this opens the card, so it
// runs in the process that becomes the driver or before the fork); a KISS port needs a device
// path, pty: or tcp: (error 3). Returns kErrNone or the error index; `detail` then names the
// port and the reason in one line.
int ports_check_platform(char* detail, std::size_t size);
// Starts the modem ports (their sample timer), the SCC card and every KISS port's line (opened
// and registered with the event loop; its parameter frames go out first), in that order. A
// device or channel that does not open is error 3; nothing is left running then. The event
// loop must be initialised. ports_stop stops them in the opposite order.
int ports_start(char* detail, std::size_t size);
void ports_stop();

// Reading from a KISS line stops while the pool has at most this many free Buffers: a fast peer
// (a pty or TCP link that delivers a long burst at once) then waits in the kernel's buffers
// instead of emptying the pool. Above the monitor's threshold, so that a burst loses no monitor
// copy, and far above the thresholds at which connects are refused and links go busy.
constexpr std::uint16_t kKissReadPauseFree = 320;
// Called on every timer tick after the link service: a paused KISS line reads again once the
// pool has more than kKissReadPauseFree free Buffers; until then it takes one chunk per tick, so
// a pool that stays low for long (data waiting for a host) slows the line but never stops it.
void ports_read_flow();

// The same with the reason as a string.
inline int ports_check_platform(std::string* detail) {
  char text[256] = "";
  int e = ports_check_platform(text, sizeof text);
  if (detail != nullptr) *detail = text;
  return e;
}
inline int ports_start(std::string* detail) {
  char text[256] = "";
  int e = ports_start(text, sizeof text);
  if (detail != nullptr) *detail = text;
  return e;
}
