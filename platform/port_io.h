// PC port I/O as the driver sees it. The driver writes and reads I/O addresses exactly as it
// would on the PC; this layer routes each address to whatever stands behind it on this
// machine: a modem interface on a simulated radio channel, the SCC card model, the 8254's
// channel 0 (which sets the modem sample timer), or nothing (reads give 0xFF).
#pragma once

#include <cstdint>

using PortInHandler = std::uint8_t (*)(void* ctx, std::uint16_t address);
using PortOutHandler = void (*)(void* ctx, std::uint16_t address, std::uint8_t value);

// Puts a device behind the addresses base .. base + count - 1; false if they overlap a mapped
// range. Later mappings do not replace earlier ones.
bool port_io_map(std::uint16_t base, std::uint16_t count, PortInHandler in, PortOutHandler out,
                 void* ctx);
void port_io_unmap(std::uint16_t base);
void port_io_unmap_all();

// Addresses no device is mapped at go here (real hardware access with ZIRKO_SCC=io); by default
// reads give 0xFF and writes do nothing.
void port_io_set_fallback(PortInHandler in, PortOutHandler out, void* ctx);

std::uint8_t port_in(std::uint16_t address);
void port_out(std::uint16_t address, std::uint8_t value);

// The 8254 channel 0: writing the divisor (low byte, then high byte, to port 0x40) calls this
// listener with the new divisor (0 = 65536, the BIOS rate).
using PitListener = void (*)(std::uint32_t divisor);
void pit_set_listener(PitListener listener);

// The system addresses (the two 8259s at 0x20/0x21 and 0xA0/0xA1, the 8254 at 0x40 to 0x43,
// port 0x61 and the 0xE4 delay port) never reach the fallback, so that real port access for an
// SCC card cannot disturb the machine's own timer and interrupt controllers; writes to them do
// nothing and reads give 0, unless a device is mapped there.

// --- A modem interface on a simulated radio channel ---------------------------------------------
// Puts the control lines of a COM (lpt false) or LPT interface at `base` on the channel file at
// `path` (platform/air_channel.h), wired as a simple modem expects:
//   COM: modem control (base + 4) bit 1 (RTS) keys the transmitter, bit 0 (DTR) is the line
//        level; modem status (base + 6) bit 4 (CTS) is the level heard; line control
//        (base + 3) keeps what is written.
//   LPT: data (base + 0) bit 7 keys the transmitter, bit 6 is the line level; status (base + 1)
//        bit 7 is the level heard.
// An output register reads back what was last written; other registers read 0. False (errno
// set) when the channel does not open or the addresses are taken.
bool port_io_open_air_line(std::uint16_t base, bool lpt, const char* path);
// The channel file named for COMn (lpt false) or LPTn, n 1 to 4, by ZIRKO_COMn or ZIRKO_LPTn
// = air:PATH; nullptr when the interface is something else or unset.
const char* port_io_air_path(bool lpt, int n);
// Unkeys and closes the line at base, and unmaps its addresses.
void port_io_close_air_line(std::uint16_t base);
// The instant (monotonic nanoseconds) the following accesses to air lines happen at, for a
// timer served in batches after the fact; 0 (the default) means the moment of each access.
void port_io_set_time(std::uint64_t t);
// Tells the channels of every open air line that the line's state is recorded up to instant t
// (air_advance), so that their receivers need not wait for it.
void port_io_air_advance(std::uint64_t t);
// The latest instant up to which every open air line can hear its channel now without missing
// a change that another, late transmitter has still to record (air_ready_until); UINT64_MAX
// when no line has anybody to wait for. `now` is the monotonic clock.
std::uint64_t port_io_air_ready_until(std::uint64_t now);
