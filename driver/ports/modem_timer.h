// The modem ports as a whole: the records, starting and stopping them, and the modem sample
// timer. The timer runs at three times the highest modem baud rate (the 8254 divisor below);
// on this machine it is a timer of the event loop that wakes at least every millisecond and
// runs the sample handler once for every timer period that has passed.
#pragma once

#include <cstdint>

#include "driver/ports/modem_port.h"

// The records live in the port table's preallocated modem records; the timer finds them
// through the ports of kind modem.

// The 8254 divisor and the counts derived from the highest modem baud rate.
struct ModemRate {
  std::uint16_t baud;
  std::uint16_t pit_divisor;    // interrupts at about 3 x baud
  std::uint16_t fast_per_bios;  // interrupts per BIOS tick of about 55 ms
  std::uint16_t fast_per_tick;  // interrupts per 20 ms
};
constexpr ModemRate kModemRates[] = {
    {300, 1325, 49, 18},
    {1200, 331, 198, 72},
    {2400, 166, 395, 144},
    {4800, 83, 790, 288},
};

extern std::uint16_t pit_divisor;
extern std::uint16_t fast_per_tick;
extern std::uint16_t fast_per_bios;
extern std::uint16_t tick_countdown;
extern std::uint16_t bios_countdown;

// From the baud rates of the attached modem ports: pit_divisor, fast_per_tick, fast_per_bios and
// every port's sample_divider. Called after the baud list; modem_start calls it again.
void modem_rates_set();

// Error 16 of start-up (kErrSerialModem) when a modem port stands on anything but a simulated
// channel (ZIRKO_COMn or ZIRKO_LPTn = air:PATH), since a real line cannot be sampled from here
// with the timing it needs; kErrNone when all is well or no modem port is attached.
int modem_check_lines();

// Opens the lines, sets the idle output, loads the 8254 with pit_divisor, which starts the
// sample timer on the event loop (initialised before). Returns kErrPortNotPresent (a channel
// that will not open, or the loop refuses the timer; nothing is left open) or kErrNone.
int modem_start();

// One line naming the port and the reason of the last refusal by modem_check_lines or
// modem_start, for the log and the user.
const char* modem_problem();
// Loads the 8254 with 0 (the BIOS rate), stops the sample timer, idles and closes the lines.
void modem_stop();

// The modem sample timer's period for an 8254 divisor, in nanoseconds (rounded down).
std::uint64_t modem_timer_period_ns(std::uint32_t divisor);

// The batch of a wake-up of the event loop at instant `now` (monotonic nanoseconds): the sample
// handler runs once for every timer period that ended since the last batch, each with port
// accesses at the period's own instant. A period that its channels cannot hear in full yet,
// because another transmitter on them is late (port_io_air_ready_until), and the periods after
// it wait for a later batch. The first batch after the divisor was loaded only sets the start;
// after a stall of more than 500 ms the older periods are dropped. Returns how many periods ran.
std::uint64_t modem_timer_catch_up(std::uint64_t now);

// One timer interrupt of the modem sample timer, with interrupts disabled: every port's sample
// countdown, bit step and sample step, then the driver tick every fast_per_tick interrupts and
// the chained BIOS tick every fast_per_bios interrupts.
void modem_timer_interrupt();

// Step 1 of timer_tick: counts every modem port's tx_timer down by n, stopping at 0.
void modem_timer_tick(int n);
