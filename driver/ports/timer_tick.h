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
extern int bios_timer;  // the BIOS tick's timer on the event loop, -1 while it is not running
// The BIOS user tick for `periods` timer periods that passed at once, in order, each as on
// its own (after a long stall at most 100 of them): what the event loop runs.
void bios_ticks_passed(std::uint64_t periods);

// While the driver is quiescent the BIOS tick need not wake it at every period: the loop may
// sleep across several and then runs each one that passed, in order, before anything else. How
// many may pass is decided from state, before every sleep: none while a port has anything under
// way (a frame on a queue, the transmitter or receiver busy, KISS bytes or parameter frames
// waiting, a paused line, a modem or SCC port at all) or while the layers above have
// (tick_idle_allowance); never more than about a second's worth.
std::uint64_t clock_idle_ticks();
// Lets the running BIOS tick sleep while clock_idle_ticks allows it (start-up, after
// clock_start).
void clock_allow_idle();
// Defined by the layers above (start-up and residency): how many BIOS ticks may pass unserved
// before the next one that must run on time for them; 0 while anything of theirs is under way.
std::uint64_t tick_idle_allowance();
// Back to the state of start-up (countdowns, random state, the 5/6 alternation).
void timer_tick_reset();
