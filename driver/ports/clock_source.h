// The driver's time source: the fastest clock the attached ports offer. Start-up begins with
// the BIOS user tick; a modem port offers its sample timer, an SCC card its timer.
#pragma once

#include <cstdint>

enum ClockKind : std::uint8_t { kClockBios = 0, kClockModem = 1, kClockScc = 2 };

struct ClockSource {
  std::uint8_t source_kind;  // ClockKind
  std::uint8_t source_rate;  // Hz
  std::uint8_t min_tail;     // ticks the transmitter stays keyed at least after a frame
};

extern ClockSource clock_source;

// Replaces the current source when `rate` is higher than its rate.
void offer_clock(int kind, int rate, int min_tail);
// Back to the BIOS user tick (18 Hz, tail 6).
void clock_source_reset();
