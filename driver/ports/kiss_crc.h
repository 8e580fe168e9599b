// The 16-bit CRC of the CRC-protected KISS frames: reflected polynomial 0xA001, initial value
// 0, no final inversion. A frame's register starts at 0xA001, the CRC of its command byte 0x80.
#pragma once

#include <cstdint>

constexpr std::uint16_t kKissCrcStart = 0xA001;

std::uint16_t kiss_crc_update(std::uint16_t crc, std::uint8_t byte);
