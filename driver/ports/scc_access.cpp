// Channel access of SCC ports: waiting for a free channel with p-persistence, TXDELAY after
// keying and the tail after the last frame, counted in ticks; the frames themselves are driven
// by the transmit interrupt.
#include "driver/buffers/buffers.h"
#include "driver/ports/port_table.h"
#include "driver/ports/scc_driver.h"
#include "driver/ports/timer_tick.h"
#include "platform/irq.h"

namespace {

std::uint8_t port_bit(const SccChannel& ch) {
  return static_cast<std::uint8_t>(1u << ch.port);
}

std::uint16_t at_least_one(std::uint8_t ticks) {
  return ticks == 0 ? 1 : ticks;
}

void key_up(SccChannel& ch) {
  scc_key(ch, true);
  ptt_bits = static_cast<std::uint8_t>(ptt_bits | port_bit(ch));
  ch.tx_timer = at_least_one(port_table[ch.port].txdelay);
  ch.tx_state = kSccTxDelay;
}

void state_timer_expired(SccChannel& ch) {
  const PortBlock& p = port_table[ch.port];
  switch (ch.tx_state) {
    case kSccWaiting:
      if (p.full_duplex != 0 || (ch.carrier == 0 && p.persistence >= random_byte())) {
        key_up(ch);
      } else {
        ch.tx_timer = at_least_one(p.slottime);
      }
      break;
    case kSccTxDelay: {
      std::uint16_t b = port_tx_byte(port_call(ch.port, 0));
      // The frames may have been taken away meanwhile (X 0 flushes them): then only the tail.
      if (b < 0x8000) {
        scc_start_frame(ch, b);
      } else {
        scc_begin_tail(ch);
      }
      break;
    }
    case kSccTail:
      scc_key(ch, false);
      ptt_bits = static_cast<std::uint8_t>(ptt_bits & ~port_bit(ch));
      ch.tx_state = kSccIdle;
      break;
    default:
      break;
  }
}

std::uint16_t count_down(std::uint16_t value, int n) {
  return value > n ? static_cast<std::uint16_t>(value - n) : 0;
}

}  // namespace

void scc_start_transmit(SccChannel& ch) {
  IrqGuard masked;
  const PortBlock& p = port_table[ch.port];
  if (ch.tx_state == kSccIdle) {
    ch.tx_timer = p.full_duplex != 0 ? 1 : at_least_one(p.slottime);
    ch.tx_state = kSccWaiting;
  } else if (ch.tx_state == kSccTail) {
    // Still keyed: the next frame starts after one tick, without a new TXDELAY.
    ch.tx_timer = 1;
    ch.tx_state = kSccTxDelay;
  }
}

bool scc_channel_busy(const SccChannel& ch) {
  return port_table[ch.port].full_duplex == 0 && ch.carrier != 0;
}

void scc_timer_tick(int n) {
  if (n <= 0) return;
  for (int i = 0; i < scc_card.channels_used && i < kSccChannels; ++i) {
    SccChannel& ch = scc_channels[i];
    if (!scc_is_port(ch)) continue;
    IrqGuard masked;
    if (ch.tx_timer != 0) {
      ch.tx_timer = count_down(ch.tx_timer, n);
      if (ch.tx_timer == 0) state_timer_expired(ch);
    }
    if (ch.dcd_delay != 0) {
      ch.dcd_delay = count_down(ch.dcd_delay, n);
      if (ch.dcd_delay == 0) dcd_bits = static_cast<std::uint8_t>(dcd_bits | port_bit(ch));
    }
  }
}
