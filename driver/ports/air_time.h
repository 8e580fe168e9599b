// When a port's transmitter will have sent what the link layer handed it, as far as the driver
// can tell: a KISS TNC sends a frame on the air long after the driver wrote it to the TNC's
// line (seconds at 1200 bit/s), so the link layer starts T1 and its round-trip measurement from
// there. A KISS TNC with ACKMODE confirms each frame once it has sent it; then the link layer
// holds T1 until the confirmation of the last frame the port handed over when T1 started.
// Modem and SCC ports report a frame as sent when its last bit is out: nothing to wait.
#pragma once

#include <cstdint>

// Ticks from now until the port will have sent everything it was handed; 0 when nothing is
// pending or the port does not reckon air time (or waits for confirmations instead).
std::uint16_t port_air_wait(int port);

// Ticks two short frames (an S frame each) take on the port's air: after a frame of a partner,
// more of the same key-up (a second SREJ, an RR) may come within that time. 0 when the port does
// not reckon air time.
std::uint16_t port_short_frames_time(int port);

// The number of the last frame the port handed its TNC with ACKMODE, and whether the TNC has
// yet to confirm the frame with that number. A frame that stays unconfirmed beyond its reckoned
// air time plus some seconds counts as sent; a port without ACKMODE holds nothing.
std::uint16_t port_air_frame(int port);
bool port_air_unconfirmed(int port, std::uint16_t frame);
