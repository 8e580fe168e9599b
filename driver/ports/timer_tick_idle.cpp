// When the BIOS tick may let the driver sleep: the ports' half of the decision (nothing under
// way on any port), the layers above give theirs through tick_idle_allowance.
#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/scc_channel.h"
#include "driver/ports/timer_tick.h"
#include "platform/event_loop.h"

namespace {

// About a second (18 periods of 54.9 ms): the longest the loop sleeps across BIOS ticks, so
// that whatever the tick does from time to time is never more than a second late.
constexpr std::uint64_t kMostIdleTicks = 18;

// Between frames in both directions, with nothing waiting to go out and no byte on its way.
bool kiss_port_quiet(const KissPort& k) {
  const KissLine& line = k.line;
  return k.tx_state == 0 && k.more_frames == 0 && k.pending_escape == 0 &&
         k.param_queue == kNoRef && k.rx_hold == 0 && k.rx_state <= 1 &&
         line.out_len == line.out_sent && !line.room_wanted && !line.read_paused;
}

bool ports_quiet() {
  // Modem ports and the SCC card sample and time their channels on every tick of their own.
  if (clock_source.source_kind != kClockBios || modem_port_count != 0 || scc_card.type != kSccNone)
    return false;
  if (frame_arrived != 0 || ptt_bits != 0 || dcd_bits != 0) return false;
  if (!queue_empty(l2_input) || !queue_empty(discard_queue) || !queue_empty(monitor_queue))
    return false;
  for (int p = 0; p < kPortCount; ++p)
    if (!queue_empty(tx_queue[p]) || rx_frame[p] != nullptr || tx_frame[p] != nullptr) return false;
  for (int i = 0; i < kiss_port_count; ++i)
    if (!kiss_port_quiet(kiss_ports[i])) return false;
  // Every Buffer back in the pool: no frame, host data or text is held anywhere.
  return buffer_pool.free_count == buffer_pool.buffer_count;
}

std::uint64_t idle_ticks(void*) {
  return clock_idle_ticks();
}

}  // namespace

std::uint64_t clock_idle_ticks() {
  if (!ports_quiet()) return 0;
  std::uint64_t above = tick_idle_allowance();
  return above < kMostIdleTicks ? above : kMostIdleTicks;
}

void clock_allow_idle() {
  if (bios_timer >= 0) loop_set_timer_idle(bios_timer, idle_ticks, nullptr);
}
