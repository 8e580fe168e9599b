// Starting and stopping the port drivers on this machine (start-up and unload).
#pragma once

#include <string>

// Whether this build can drive every attached port, checked at start-up after the baud list:
// a modem port needs a simulated channel (error 16, "Serial modems don't work in this
// system"); modem ports on a channel and SCC cards are refused until their drivers exist
// (errors 16 and 3); a KISS port needs a device path, pty: or tcp: (error 3). Returns kErrNone
// or the error index; *detail then names the port and the reason in one line.
int ports_check_platform(std::string* detail);
// Opens every KISS port's line, registers it with the event loop and starts the port (its
// parameter frames go out first). A device that does not open is error 3 (nothing is left
// open then). The event loop must be initialised.
int ports_start(std::string* detail);
void ports_stop();
