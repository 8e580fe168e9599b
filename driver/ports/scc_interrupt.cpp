// The SCC card's interrupt: the scan over the chips, and the four handlers of a channel
// (transmit buffer empty, external/status change, received character, special receive
// condition).
#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/scc_driver.h"
#include "driver/ports/scc_registers.h"
#include "driver/ports/timer_tick.h"
#include "platform/port_io.h"

namespace {

// A card that keeps reporting conditions nobody clears (a broken or removed card behind real
// port I/O reads all ones) must not hold the driver in its interrupt; what is left is served
// at the next interrupt.
constexpr int kMostConditionsPerInterrupt = 256;

constexpr std::uint8_t kTimeSteps[3] = {1, 1, 2};

std::uint8_t port_bit(const SccChannel& ch) {
  return static_cast<std::uint8_t>(1u << ch.port);
}

void abort_frame(SccChannel& ch) {
  port_rx_byte(port_call(ch.port, 0x01, true));
}

void transmit_empty(SccChannel& ch) {
  bool nrz = ch.clock_mode == 3;
  switch (ch.tx_state) {
    case kSccSending: {
      if ((scc_read_control(ch) & 0x40) != 0) {
        // The transmitter ran dry in the middle of the frame and sent an abort: the whole
        // frame goes again behind the flags.
        ++ch.error_count;
        port_tx_byte(port_call(ch.port, 0x00, true));
        ch.tx_state = kSccFrameEnd;
        return;
      }
      std::uint16_t b = port_tx_byte(port_call(ch.port, 0));
      if (b < 0x8000) {
        scc_send(ch, static_cast<std::uint8_t>(b));
        return;
      }
      // The coming underrun sends the check sequence and a closing flag.
      scc_write(ch, 10, nrz ? 0x80 : 0xA0);
      scc_command(ch, 0x28);
      ch.tx_state = kSccFrameEnd;
      return;
    }
    case kSccFrameEnd: {
      scc_write(ch, 10, nrz ? 0x84 : 0xA4);
      std::uint16_t b = port_tx_byte(port_call(ch.port, 0));
      if (b < 0x8000) {
        scc_start_frame(ch, b);
      } else {
        scc_begin_tail(ch);
      }
      return;
    }
    default:
      // Nothing to send: clear the condition so that it does not stay pending.
      scc_command(ch, 0x28);
      return;
  }
}

void carrier_detection(SccChannel& ch, std::uint8_t r, std::uint8_t changed) {
  std::uint8_t d = port_table[ch.port].dcd_setting;
  std::uint8_t watched = d == 0 ? 0x08 : 0x10;
  if ((changed & watched) == 0) return;
  ch.carrier = d == 0 ? (r & 0x08) : ((r & 0x10) == 0 ? 1 : 0);
  if (ch.carrier != 0) {
    ch.dcd_delay = d;
    if (d == 0) dcd_bits = static_cast<std::uint8_t>(dcd_bits | port_bit(ch));
  } else {
    dcd_bits = static_cast<std::uint8_t>(dcd_bits & ~port_bit(ch));
    ch.dcd_delay = 0;
  }
}

void external_status(SccChannel& ch) {
  std::uint8_t r = scc_read_control(ch);
  std::uint8_t changed = static_cast<std::uint8_t>(r ^ ch.last_rr0);
  if (scc_is_port(ch)) {
    // A break/abort or the receiver hunting again ends the frame being received.
    if (ch.rx_count != 0 && (r & 0x90) != 0) {
      abort_frame(ch);
      ch.rx_count = 0;
      ch.rx_discard = 0;
    }
    carrier_detection(ch, r, changed);
  }
  if (ch.timer_channel != 0 && (scc_card.type == kSccOscc || (changed & 0x20) != 0)) {
    time_base = static_cast<std::uint16_t>(time_base + kTimeSteps[scc_card.timer_step]);
    scc_card.timer_step = static_cast<std::uint8_t>((scc_card.timer_step + 1) % 3);
  }
  ch.last_rr0 = r;
  scc_command(ch, 0x10);
}

void receive_character(SccChannel& ch) {
  std::uint8_t byte = scc_receive(ch);
  if (!scc_is_port(ch) || ch.rx_discard != 0) return;
  ch.rx_discard = static_cast<std::uint16_t>(port_rx_byte(port_call(ch.port, byte)) != 0);
  ++ch.rx_count;
}

void special_receive(SccChannel& ch) {
  std::uint8_t s = scc_read(ch, 1);
  (void)scc_receive(ch);  // the frame's last check byte
  if (scc_is_port(ch)) {
    if ((s & 0x20) != 0) {
      ++ch.error_count;
      ch.rx_discard = 1;
    }
    if ((s & 0x80) != 0) {
      // Good: no CRC error, residue code 011 (a whole number of bytes), and at least 16 bytes
      // passed on: 15 frame bytes and the first check byte, which the end call drops.
      if (ch.rx_discard == 0 && ch.rx_count >= 16 && (s & 0x4E) == 0x06) {
        port_rx_byte(port_call(ch.port, 0x02, true));
        frame_arrived = 1;
      } else if (ch.rx_count != 0) {
        abort_frame(ch);
      }
      ch.rx_count = 0;
      ch.rx_discard = 0;
    }
  }
  scc_command(ch, 0x30);  // error reset
}

// Serves the highest pending condition of the first chip that has one; false when no chip in
// use has any.
bool serve_one() {
  for (int chip = 0; chip < scc_card.channels_used / 2; ++chip) {
    if (scc_read(scc_channels[2 * chip], 3) == 0) continue;
    std::uint8_t v = scc_read(scc_channels[2 * chip + 1], 2);
    int condition = (v & 6) / 2;
    int index = ((v ^ 8) / 8) & 3;
    if (index >= scc_card.channels_used) return true;
    SccChannel& ch = scc_channels[index];
    switch (condition) {
      case 0:
        transmit_empty(ch);
        break;
      case 1:
        external_status(ch);
        break;
      case 2:
        receive_character(ch);
        break;
      default:
        special_receive(ch);
        break;
    }
    return true;
  }
  return false;
}

}  // namespace

void scc_interrupt() {
  if (scc_card.type == kSccNone) return;
  if (scc_card.irq >= 8) port_out(0xA0, 0x20);
  port_out(0x20, 0x20);
  for (int served = 0; served < kMostConditionsPerInterrupt && serve_one(); ++served) {
  }
  if (clock_source.source_kind == kClockScc) {
    std::uint16_t elapsed = static_cast<std::uint16_t>(time_base - scc_time_seen);
    if (elapsed != 0) {
      scc_time_seen = time_base;
      timer_tick(elapsed);
    }
  }
}
