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
