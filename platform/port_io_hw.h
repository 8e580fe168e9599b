// Real port I/O for an SCC card on an x86 machine (ZIRKO_SCC=io): the card's addresses are
// opened with ioperm, which needs root (or CAP_SYS_RAWIO), and reached with inb/outb. Only the
// opened range is touched: every other address reads 0xFF and ignores writes, so the machine's
// own interrupt controllers and timer are never programmed from here. Port 0x80 is opened too
// and read before each access to the card, as the bus delay the Z8530 needs between accesses.
#pragma once

#include <cstdint>

// Opens base to base + count - 1; false (errno set) when ioperm refuses or the machine has no
// port I/O.
bool port_io_hw_open(std::uint16_t base, std::uint16_t count);
void port_io_hw_close();
// Handlers for port_io_set_fallback.
std::uint8_t port_io_hw_in(void* ctx, std::uint16_t address);
void port_io_hw_out(void* ctx, std::uint16_t address, std::uint8_t value);
