// What the register side and the serial side of the SCC model share.
#pragma once

#include <cstdint>

#include "platform/scc_model.h"

// Read register 0 bits.
constexpr std::uint8_t kRr0RxAvailable = 0x01;
constexpr std::uint8_t kRr0ZeroCount = 0x02;
constexpr std::uint8_t kRr0TxEmpty = 0x04;
constexpr std::uint8_t kRr0Dcd = 0x08;
constexpr std::uint8_t kRr0SyncHunt = 0x10;
constexpr std::uint8_t kRr0Cts = 0x20;
constexpr std::uint8_t kRr0TxEom = 0x40;
constexpr std::uint8_t kRr0BreakAbort = 0x80;

// Read register 1 bits.
constexpr std::uint8_t kRr1AllSent = 0x01;
constexpr std::uint8_t kRr1Overrun = 0x20;
constexpr std::uint8_t kRr1CrcError = 0x40;
constexpr std::uint8_t kRr1EndOfFrame = 0x80;
constexpr std::uint8_t kRr1Special = kRr1Overrun | kRr1EndOfFrame;
constexpr std::uint8_t kResidueByteBoundary = 0x06;  // residue code 011

// CRC-CCITT as the SDLC frame check: bit by bit, lowest bit first, preset to ones; the
// receiver's register holds this value after a frame and its check sequence arrived intact.
constexpr std::uint16_t kCrcGoodResidue = 0xF0B8;
inline std::uint16_t crc_bit(std::uint16_t crc, bool bit) {
  bool feedback = ((crc ^ (bit ? 1 : 0)) & 1) != 0;
  crc = static_cast<std::uint16_t>(crc >> 1);
  return feedback ? static_cast<std::uint16_t>(crc ^ 0x8408) : crc;
}

inline bool nrzi(const SccModelChannel& ch) {
  return ((ch.wr[10] >> 5) & 3) == 1;
}
inline std::uint16_t crc_preset(const SccModelChannel& ch) {
  return (ch.wr[10] & 0x80) != 0 ? 0xFFFF : 0x0000;
}

// External/status: the inputs as they are now, and the change detection behind the latch.
std::uint8_t model_ext_live(const SccModelChannel& ch);
void model_ext_check(SccModelChannel& ch);
void model_ext_zero_count(SccModelChannel& ch);

// The bit clocks follow write registers 11 to 15 and the DPLL commands.
void model_clocks_update(SccModelChannel& ch, std::uint64_t now);
// Keying and line level onto the channel's line, when they changed.
void model_line_update(SccModelChannel& ch, std::uint64_t t);
// The transmitter was switched off: it forgets what it was sending and marks the line.
void model_tx_stop(SccModelChannel& ch, std::uint64_t now);
// The transmitter was switched on: its bit clock starts now.
void model_tx_start(SccModelChannel& ch, std::uint64_t now);
// The receiver forgets the frame it was assembling and hunts for a flag.
void model_rx_hunt(SccModelChannel& ch);

bool model_rx_ip(const SccModelChannel& ch);
bool model_rx_special(const SccModelChannel& ch);
