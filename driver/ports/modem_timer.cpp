// The modem sample timer: the 8254 divisor from the highest modem baud rate, the per-port
// sample dividers, and the handler that runs once per timer period. On this machine the
// divisor sets a 1 ms timer of the event loop, which runs the handler for every period that
// has passed since the last wake-up, each at its own instant on the monotonic clock.
#include "driver/ports/modem_timer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/ports/clock_source.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/timer_tick.h"
#include "platform/air_channel.h"
#include "platform/event_loop.h"
#include "platform/irq.h"
#include "platform/port_io.h"

std::uint16_t pit_divisor = 0;
std::uint16_t fast_per_tick = 0;
std::uint16_t fast_per_bios = 0;
std::uint16_t tick_countdown = 1;
std::uint16_t bios_countdown = 1;

namespace {

constexpr std::uint64_t kPitHz = 1193182;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr std::uint64_t kWakeNs = 1'000'000;
// A process that was stopped does not catch up on more than this: the periods are dropped.
// It is well above the time a receiver may wait for a late transmitter on its channel
// (kAirWaitNs), so that waiting never costs a period.
constexpr std::uint64_t kMaxBatchNs = 500'000'000;
static_assert(kMaxBatchNs > 2 * kAirWaitNs);

ModemPort* active[2] = {};
int active_count = 0;
bool started = false;  // the lines are open and the 8254 runs at the modem rate

int timer_id = -1;
std::uint32_t running_divisor = 0;
std::uint64_t origin_ns = 0;     // instant of period 0
std::uint64_t periods_done = 0;  // periods served since origin_ns

char problem[160] = "";

const char* line_kind(const ModemPort* m) {
  return m->is_com != 0 ? "COM" : "LPT";
}
int line_number(const ModemPort* m) {
  return m->com_index + 1;
}

void collect_ports() {
  active_count = 0;
  for (int i = 0; i < port_count && i < kPortCount && active_count < 2; ++i)
    if (port_table[i].port_kind == kPortModem && port_table[i].driver_record != nullptr)
      active[active_count++] = static_cast<ModemPort*>(port_table[i].driver_record);
}

std::uint64_t period_instant(std::uint64_t k) {
  return origin_ns + static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) *
                                                running_divisor * kNsPerSecond / kPitHz);
}

void serve(std::uint64_t, void*) {
  modem_timer_catch_up(air_now());
}

void divisor_loaded(std::uint32_t divisor) {
  if (divisor == 0) {  // 65536: the BIOS rate, the modem timer stops
    running_divisor = 0;
    if (timer_id >= 0) loop_remove_timer(timer_id);
    timer_id = -1;
    return;
  }
  running_divisor = divisor;
  origin_ns = 0;  // set by the first batch
  periods_done = 0;
  if (timer_id < 0) timer_id = loop_add_timer(kWakeNs, serve, nullptr);
}

void load_pit(std::uint16_t divisor) {
  port_out(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  port_out(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

const char* air_path(const ModemPort* m) {
  return port_io_air_path(m->is_com == 0, line_number(m));
}

}  // namespace

void modem_rates_set() {
  collect_ports();
  std::uint16_t highest = 0;
  for (int i = 0; i < active_count; ++i)
    if (active[i]->baud > highest) highest = active[i]->baud;
  pit_divisor = fast_per_tick = fast_per_bios = 0;
  for (const ModemRate& r : kModemRates) {
    if (r.baud != highest) continue;
    pit_divisor = r.pit_divisor;
    fast_per_bios = r.fast_per_bios;
    fast_per_tick = r.fast_per_tick;
  }
  for (int i = 0; i < active_count; ++i) {
    ModemPort* m = active[i];
    m->sample_divider = static_cast<std::uint16_t>(m->baud != 0 ? highest / m->baud : 1);
    if (m->sample_divider == 0) m->sample_divider = 1;
    m->sample_countdown = m->sample_divider;
    m->bit_countdown = 3;
  }
  tick_countdown = 1;
  bios_countdown = 1;
}

std::uint64_t modem_timer_period_ns(std::uint32_t divisor) {
  return divisor * kNsPerSecond / kPitHz;
}

int modem_check_lines() {
  collect_ports();
  for (int i = 0; i < active_count; ++i) {
    const ModemPort* m = active[i];
    if (air_path(m) != nullptr) continue;
    std::snprintf(problem, sizeof problem, "%s%d: a modem port needs ZIRKO_%s%d=air:PATH",
                  line_kind(m), line_number(m), line_kind(m), line_number(m));
    return kErrSerialModem;
  }
  return kErrNone;
}

const char* modem_problem() {
  return problem;
}

int modem_start() {
  modem_rates_set();
  if (active_count == 0) return kErrNone;
  for (int i = 0; i < active_count; ++i) {
    ModemPort* m = active[i];
    const char* path = air_path(m);
    if (path == nullptr || !port_io_open_air_line(modem_base_address(m), m->is_com == 0, path)) {
      if (path != nullptr)
        std::snprintf(problem, sizeof problem, "%s%d: the channel %.100s does not open: %s",
                      line_kind(m), line_number(m), path, std::strerror(errno));
      else
        std::snprintf(problem, sizeof problem, "%s%d: a modem port needs ZIRKO_%s%d=air:PATH",
                      line_kind(m), line_number(m), line_kind(m), line_number(m));
      for (int j = 0; j < i; ++j) port_io_close_air_line(modem_base_address(active[j]));
      return kErrPortNotPresent;
    }
  }
  for (int i = 0; i < active_count; ++i) {
    ModemPort* m = active[i];
    if (m->baud == 300) port_table[m->port].txtail = 4;
    port_out(m->out_port, m->ptt_off);
    if (m->is_com != 0)
      port_out(static_cast<std::uint16_t>(modem_base_address(m) + kComLineControl), kComLineBreak);
  }
  pit_set_listener(divisor_loaded);
  load_pit(pit_divisor);
  started = true;
  if (timer_id < 0) {
    std::snprintf(problem, sizeof problem, "%s%d: the modem sample timer does not start",
                  line_kind(active[0]), line_number(active[0]));
    modem_stop();
    return kErrPortNotPresent;
  }
  return kErrNone;
}

void modem_stop() {
  if (!started) return;
  started = false;
  load_pit(0);
  pit_set_listener(nullptr);
  for (int i = 0; i < active_count; ++i) {
    ModemPort* m = active[i];
    port_out(m->out_port, 0);
    if (m->is_com != 0)
      port_out(static_cast<std::uint16_t>(modem_base_address(m) + kComLineControl), kComLineNormal);
    ptt_bits &= static_cast<std::uint8_t>(~(1u << m->port));
    port_io_close_air_line(modem_base_address(m));
  }
  active_count = 0;  // stopped ports are served no more
}

std::uint64_t modem_timer_catch_up(std::uint64_t now) {
  if (running_divisor == 0) return 0;
  if (origin_ns == 0 || now < origin_ns) {
    origin_ns = now;
    periods_done = 0;
    return 0;
  }
  const std::uint64_t period_units = running_divisor * kNsPerSecond;
  std::uint64_t due = static_cast<std::uint64_t>(static_cast<unsigned __int128>(now - origin_ns) *
                                                 kPitHz / period_units);
  const std::uint64_t max_batch = kMaxBatchNs * kPitHz / period_units;
  if (due - periods_done > max_batch) periods_done = due - max_batch;
  std::uint64_t ran = 0;
  // A period whose instant the channels cannot yet hear in full (a transmitter on them is
  // late) waits for a later wake-up; the limit is looked at again when it is reached.
  std::uint64_t ready = port_io_air_ready_until(now);
  while (periods_done < due) {
    std::uint64_t t = period_instant(periods_done + 1);
    if (t > ready) {
      ready = port_io_air_ready_until(now);
      if (t > ready) break;
    }
    ++periods_done;
    port_io_set_time(t);
    modem_timer_interrupt();
    port_io_air_advance(t);
    ++ran;
  }
  port_io_set_time(0);
  // kPitHz periods last exactly `divisor` seconds: move the origin to keep the numbers small.
  while (periods_done >= kPitHz) {
    origin_ns += period_units;
    periods_done -= kPitHz;
  }
  return ran;
}

void modem_timer_interrupt() {
  {
    IrqGuard guard;
    for (int i = 0; i < active_count; ++i) {
      ModemPort* m = active[i];
      if (--m->sample_countdown != 0) continue;
      m->sample_countdown = m->sample_divider;
      if (--m->bit_countdown == 0) {
        m->bit_countdown = 3;
        modem_bit(m);
      }
      if (m->tx_state <= kModemWaiting || port_table[m->port].full_duplex != 0) modem_sample(m);
    }
  }
  port_out(0x20, 0x20);  // end of interrupt
  if (clock_source.source_kind == kClockModem && --tick_countdown == 0) {
    tick_countdown = fast_per_tick;
    time_base = static_cast<std::uint16_t>(time_base + 2);
    timer_tick(2);
  }
  if (--bios_countdown == 0) {
    bios_countdown = fast_per_bios;
    bios_user_tick();  // the BIOS clock keeps its usual rate
  }
}

void modem_timer_tick(int n) {
  // The ports of the table as it stands: a table emptied since the last start (the tests
  // attach and clear ports many times) leaves nothing behind to count down.
  collect_ports();
  for (int i = 0; i < active_count; ++i) {
    IrqGuard guard;
    ModemPort* m = active[i];
    m->tx_timer = m->tx_timer > n ? static_cast<std::uint16_t>(m->tx_timer - n) : 0;
  }
}
