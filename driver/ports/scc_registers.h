// Register access to a Z8530 channel through port I/O. Every access to the chip is preceded
// by a dummy read of port 0xE4, a bus delay for the chip's recovery time.
#pragma once

#include <cstdint>

#include "driver/ports/scc_channel.h"

// Write register n (n > 0: the register number goes to the control port first).
void scc_write(const SccChannel& ch, int n, std::uint8_t value);
// Read register n (n > 0: selected first); read register 0 directly.
std::uint8_t scc_read(const SccChannel& ch, int n);
// A command of write register 0.
inline void scc_command(const SccChannel& ch, std::uint8_t value) {
  scc_write(ch, 0, value);
}
// A byte for the transmitter, through register 8.
inline void scc_send(const SccChannel& ch, std::uint8_t byte) {
  scc_write(ch, 8, byte);
}
// The next received byte, from the data register.
std::uint8_t scc_receive(const SccChannel& ch);
// The control port read alone: read register 0, and the register pointer is back at 0.
std::uint8_t scc_read_control(const SccChannel& ch);
