// Programming the SCC card: the read-back test, chip resets, the clocks of each clock mode,
// starting and stopping the card, keying a transmitter and starting a frame.
#include "driver/ports/scc_driver.h"

#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/scc_registers.h"
#include "platform/port_io.h"
#include "platform/scc_model_card.h"

namespace {

// The SCC clock on the card is 64 × 76800 Hz: the baud-rate generator divides it by
// 2 × (TC + 2), so TC = 76800 / baud gives 32 times the baud rate for the DPLL, and 32 times
// that TC the baud rate itself for a mode-1 transmitter.
constexpr std::uint32_t kTimeConstantBase = 76800;
constexpr int kResetSettleLoops = 100;

// The 8259 interrupt mask registers of the master (IRQ 0 to 7) and the slave (8 to 15).
void set_irq_masked(int irq, bool masked) {
  std::uint16_t port = irq < 8 ? 0x21 : 0xA1;
  std::uint8_t bit = static_cast<std::uint8_t>(1u << (irq & 7));
  std::uint8_t mask = port_in(port);
  port_out(port,
           masked ? static_cast<std::uint8_t>(mask | bit) : static_cast<std::uint8_t>(mask & ~bit));
}

void reset_chips() {
  for (int chip = 0; chip < 2; ++chip) {
    const SccChannel& a = scc_channels[2 * chip];
    (void)scc_read_control(a);
    scc_write(a, 9, 0xC0);
    for (int i = 0; i < kResetSettleLoops; ++i) (void)port_in(0xE4);
  }
}

unsigned port_channel_mask() {
  unsigned mask = 0;
  for (int i = 0; i < kSccChannels; ++i)
    if (scc_is_port(scc_channels[i])) mask |= 1u << i;
  return mask;
}

bool channel_answers(const SccChannel& ch) {
  for (std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
    (void)scc_read_control(ch);
    scc_write(ch, 13, pattern);
    if (scc_read(ch, 13) != pattern) return false;
  }
  return true;
}

void start_port_channel(SccChannel& ch) {
  bool nrz = ch.clock_mode == 3;
  if (ch.baud == 300) port_table[ch.port].txtail = 4;
  scc_write(ch, 4, 0x20);                // SDLC, 1× clock
  scc_write(ch, 10, nrz ? 0x84 : 0xA4);  // NRZI, CRC preset to ones, abort on underrun
  scc_write(ch, 7, 0x7E);                // flag
  scc_write(ch, 3, 0xC8);                // receiver: 8 bits, CRC on, off
  scc_write(ch, 5, 0x61);                // transmitter: 8 bits, SDLC CRC, off, RTS off
  scc_clock_setup(ch, false);
  scc_write(ch, 3, 0xC9);  // receiver on
  scc_write(ch, 5, ch.clock_mode == 1 ? 0x61 : 0x69);
  scc_write(ch, 15, ch.timer_channel != 0 ? 0x38 : 0x18);  // DCD, sync/hunt (and CTS)
  scc_command(ch, 0x10);
  scc_command(ch, 0x10);
  scc_write(ch, 1, 0x13);  // external/status, transmit, every received character
}

void start_timer_channel(SccChannel& ch) {
  if (scc_card.type == kSccOscc) {
    scc_write(ch, 12, 0xFE);  // 0xFFFE: 75 zero counts a second
    scc_write(ch, 13, 0xFF);
    scc_write(ch, 14, 0x63);
    scc_write(ch, 15, 0x02);
  } else {
    scc_write(ch, 15, 0x20);  // the card's 75 Hz source on CTS
  }
  scc_command(ch, 0x10);
  scc_command(ch, 0x10);
  scc_write(ch, 1, 0x01);
}

void reset_channel_state(SccChannel& ch) {
  ch.timer_channel = 0;
  ch.carrier = 0;
  ch.rx_discard = 0;
  ch.rx_count = 0;
  ch.dcd_delay = 0;
  ch.tx_state = kSccIdle;
  ch.tx_timer = 0;
  ch.last_rr0 = 0;
}

}  // namespace

void scc_clock_setup(const SccChannel& ch, bool tx) {
  if (ch.clock_mode == 3) {
    scc_write(ch, 11, 0x20);  // receive clock TRxC, transmit clock RTxC (the modem's)
    scc_write(ch, 14, 0x60);  // DPLL off, generator off
    return;
  }
  std::uint32_t baud = ch.baud == 0 ? 1 : ch.baud;
  std::uint32_t tc = kTimeConstantBase / baud;
  if (tx) tc *= 32;
  std::uint32_t value = tc >= 2 ? tc - 2 : 0;
  if (value > 0xFFFF) value = 0xFFFF;
  scc_write(ch, 12, static_cast<std::uint8_t>(value & 0xFF));
  scc_write(ch, 13, static_cast<std::uint8_t>(value >> 8));
  std::uint8_t clocks = tx ? 0x76 : ch.clock_mode == 4 ? 0x66 : 0x67;
  scc_write(ch, 11, clocks);
  scc_write(ch, 14, 0x80);  // DPLL source: the baud-rate generator
  scc_write(ch, 14, 0xE0);  // DPLL in NRZI mode
  scc_write(ch, 14, 0x23);  // DPLL search; generator on from the SCC clock
}

int scc_test() {
  if (scc_card.type == kSccNone) return kErrNone;
  scc_card_open(scc_card.type == kSccUscc, scc_card.address, port_channel_mask());
  for (int i = 0; i < scc_card.channels_used; ++i)
    if (!channel_answers(scc_channels[i])) return kErrPortNotPresent;
  return kErrNone;
}

bool scc_start() {
  if (scc_card.type == kSccNone) return true;
  for (SccChannel& ch : scc_channels) reset_channel_state(ch);
  scc_card.timer_step = 0;
  scc_time_seen = time_base;
  if (clock_source.source_kind == kClockScc && scc_card.has_timer)
    scc_channels[scc_card.timer_index].timer_channel = 1;
  reset_chips();
  if (!scc_card_start(scc_interrupt)) return false;
  set_irq_masked(scc_card.irq, false);
  for (int i = 0; i < scc_card.channels_used; ++i) {
    SccChannel& ch = scc_channels[i];
    if (scc_is_port(ch)) {
      start_port_channel(ch);
    } else if (ch.timer_channel != 0) {
      start_timer_channel(ch);
    }
    ch.last_rr0 = scc_read_control(ch);
  }
  for (int chip = 0; chip < scc_card.channels_used / 2; ++chip) {
    const SccChannel& a = scc_channels[2 * chip];
    scc_write(a, 2, static_cast<std::uint8_t>(chip * 0x10));  // vector base
    scc_write(a, 9, 0x0A);  // master interrupt enable, no vector on acknowledge
  }
  return true;
}

void scc_stop() {
  if (scc_card.type == kSccNone) return;
  set_irq_masked(scc_card.irq, true);
  scc_card_stop();
  reset_chips();
  for (int i = 0; i < kSccChannels; ++i) {
    SccChannel& ch = scc_channels[i];
    if (!scc_is_port(ch)) continue;
    std::uint8_t bit = static_cast<std::uint8_t>(1u << ch.port);
    ptt_bits = static_cast<std::uint8_t>(ptt_bits & ~bit);
    dcd_bits = static_cast<std::uint8_t>(dcd_bits & ~bit);
    ch.tx_state = kSccIdle;
  }
}

// The transmitter's RTS output is the PTT. A mode-1 channel is half duplex: its one
// baud-rate generator clocks either the receiver's DPLL or the transmitter.
void scc_key(SccChannel& ch, bool on) {
  if (ch.clock_mode != 1) {
    scc_write(ch, 5, on ? 0x6B : 0x69);
    return;
  }
  scc_write(ch, 3, 0xC8);
  scc_write(ch, 5, 0x61);
  scc_clock_setup(ch, on);
  if (on) {
    scc_write(ch, 5, 0x6B);
  } else {
    scc_write(ch, 3, 0xC9);
  }
}

void scc_start_frame(SccChannel& ch, std::uint16_t first) {
  scc_command(ch, 0x80);  // reset the transmit CRC generator
  scc_send(ch, static_cast<std::uint8_t>(first));
  scc_command(ch, 0xC0);  // reset the transmit underrun/EOM latch
  ch.tx_state = kSccSending;
}

void scc_begin_tail(SccChannel& ch) {
  scc_command(ch, 0x28);  // reset transmit interrupt pending
  std::uint32_t tail = clock_source.min_tail + port_table[ch.port].txtail;
  ch.tx_timer = static_cast<std::uint16_t>(tail == 0 ? 1 : tail > 0xFFFF ? 0xFFFF : tail);
  ch.tx_state = kSccTail;
}
