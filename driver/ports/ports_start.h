// Starting and stopping the port drivers on this machine (start-up and unload).
#pragma once

#include <cstddef>
#include <string>

// Whether this build can drive every attached port, checked at start-up after the baud list:
// a modem port needs a simulated channel (error 16, "Serial modems don't work in this
// system"); modem ports on a channel and SCC cards are refused until their drivers exist
// (errors 16 and 3); a KISS port needs a device path, pty: or tcp: (error 3). Returns kErrNone
// or the error index; `detail` then names the port and the reason in one line.
int ports_check_platform(char* detail, std::size_t size);
// Opens every KISS port's line, registers it with the event loop and starts the port (its
// parameter frames go out first). A device that does not open is error 3 (nothing is left
// open then). The event loop must be initialised.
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
