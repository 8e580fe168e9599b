#include "driver/ports/timer_tick.h"

#include "driver/ports/clock_source.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/modem_timer.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_time.h"
#include "driver/ports/port_upcalls.h"
#include "driver/ports/ports_start.h"
#include "driver/ports/scc_driver.h"
#include "platform/event_loop.h"

std::uint16_t service_countdown = 10;
std::uint16_t random_state = 0;

namespace {

constexpr std::uint16_t kServiceInterval = 10;  // ticks: the link layer runs every 100 ms
// The PC's timer chip divides 1193182 Hz by 65536 for the BIOS tick.
constexpr std::uint64_t kBiosTickNs = 65536ull * 1'000'000'000ull / 1193182ull;
// After a long stall (a suspended machine) the clock does not race to catch up.
constexpr std::uint64_t kMostTicksAtOnce = 100;

bool bios_adds_six = false;  // the 5/6 alternation, 5 first

void bios_timer_event(std::uint64_t expirations, void*) {
  bios_ticks_passed(expirations);
}

}  // namespace

int bios_timer = -1;

void bios_ticks_passed(std::uint64_t periods) {
  if (periods > kMostTicksAtOnce) periods = kMostTicksAtOnce;
  for (std::uint64_t i = 0; i < periods; ++i) bios_user_tick();
}

void timer_tick(int n) {
  std::uint16_t ticks = static_cast<std::uint16_t>(n);
  modem_timer_tick(n);
  scc_timer_tick(n);
  for (int i = 0; i < kiss_port_count; ++i) kiss_tick(&kiss_ports[i], ticks);
  if (service_countdown <= ticks || frame_arrived != 0) {
    service_countdown = kServiceInterval;
    frame_arrived = 0;
    run_link_service();
  } else {
    service_countdown = static_cast<std::uint16_t>(service_countdown - ticks);
  }
  ports_read_flow();
  timer_tick_done();
}

std::uint8_t random_byte() {
  unsigned s = random_state;
  auto bit = [s](int i) { return (s >> i) & 1u; };
  unsigned next = ((~(bit(4) ^ bit(0)) & 1u) << 15) | ((s & 0x3F00u) << 1) |
                  ((~(bit(14) ^ bit(11)) & 1u) << 8) | (bit(15) << 7) | ((s >> 1) & 0x7Fu);
  random_state = static_cast<std::uint16_t>(next);
  return static_cast<std::uint8_t>((next & 0xFF) ^ (next >> 8));
}

void bios_user_tick() {
  if (clock_source.source_kind != kClockBios) return;
  int step = bios_adds_six ? 6 : 5;
  bios_adds_six = !bios_adds_six;
  time_base = static_cast<std::uint16_t>(time_base + step);
  timer_tick(step);
}

bool clock_start() {
  if (clock_source.source_kind == kClockModem) return true;  // the modem timer chains it
  bios_timer = loop_add_timer(kBiosTickNs, bios_timer_event, nullptr);
  return bios_timer >= 0;
}

void clock_stop() {
  if (bios_timer >= 0) loop_remove_timer(bios_timer);
  bios_timer = -1;
}

void timer_tick_reset() {
  service_countdown = kServiceInterval;
  random_state = 0;
  bios_adds_six = false;
  time_base = 0;
  frame_arrived = 0;
}
