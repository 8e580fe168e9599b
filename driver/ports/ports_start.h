// Starting and stopping the port drivers on this machine (start-up and unload).
#pragma once

#include <cstddef>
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
