// When a port's transmitter will have sent what the link layer handed it, as far as the driver
// can tell: a KISS TNC sends a frame on the air long after the driver wrote it to the TNC's
// line (seconds at 1200 bit/s), so the link layer starts T1 and its round-trip measurement from
// there. Modem and SCC ports report a frame as sent when its last bit is out: nothing to wait.
#pragma once

#include <cstdint>

// Ticks from now until the port will have sent everything it was handed; 0 when nothing is
// pending or the port does not reckon air time.
std::uint16_t port_air_wait(int port);
