// The driver's periodic work on its time base: the port timers, the link-layer service every
// 100 ms (or at the next tick after a frame arrived), and the BIOS user tick that drives it all
// when no faster clock exists.
#pragma once

#include <cstdint>

extern std::uint16_t service_countdown;  // ticks until the next link-layer service
extern std::uint16_t random_state;

// Advances the port timers by n ticks and runs the link-layer service when it is due. Called
// by the active time source after it advanced time_base by n.
void timer_tick(int n);
// Eight pseudo-random bits from a 16-bit shift register (channel access).
std::uint8_t random_byte();
// The BIOS user tick, about 18.2 times a second: while it is the driver's time source it adds
// 5 and 6 ticks in turn to time_base (5.5 on average, about 55 ms) and runs timer_tick.
void bios_user_tick();
// Hangs the BIOS user tick on the event loop (1193182 / 65536 Hz), unless the modem sample
// timer runs it; false when the loop refuses the timer.
bool clock_start();
void clock_stop();
// Back to the state of start-up (countdowns, random state, the 5/6 alternation).
void timer_tick_reset();
