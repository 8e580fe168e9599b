#include "driver/ports/clock_source.h"

ClockSource clock_source = {kClockBios, 18, 6};

void offer_clock(int kind, int rate, int min_tail) {
  if (rate <= clock_source.source_rate) return;
  clock_source.source_kind = static_cast<std::uint8_t>(kind);
  clock_source.source_rate = static_cast<std::uint8_t>(rate);
  clock_source.min_tail = static_cast<std::uint8_t>(min_tail);
}

void clock_source_reset() {
  clock_source = ClockSource{kClockBios, 18, 6};
}
