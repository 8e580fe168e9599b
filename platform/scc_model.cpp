// The register side of the SCC model: the card's address decoding, the register pointer, the
// write and read registers, the commands of write register 0, resets, and the interrupt logic
// with the vector modified by status.
#include "platform/scc_model.h"

#include "platform/scc_model_internal.h"

namespace {

// Read registers 4 to 15 that mirror others on the Z8530.
constexpr std::uint8_t kReadMirror[16] = {0, 1, 2, 3, 0, 1, 2, 3, 8, 13, 10, 15, 12, 13, 10, 15};

struct Decoded {
  int channel;  // 0 to 3
  bool data;
};

// OSCC: control registers at +2, +0, +6, +4 for the channels 0 to 3, data one above.
// USCC: data registers at +0 to +3, control registers at +4 to +7.
Decoded decode(const SccModel* m, std::uint16_t offset) {
  offset &= 7;
  if (m->layout == kSccLayoutUscc) return {offset & 3, offset < 4};
  constexpr int kOsccChannel[4] = {1, 0, 3, 2};
  return {kOsccChannel[offset >> 1], (offset & 1) != 0};
}

SccModelChannel& channel_of(SccModel* m, int channel) {
  return m->chip[channel >> 1].ch[channel & 1];
}

void reset_channel(SccModelChannel& ch, std::uint64_t now, bool hardware) {
  SccLine line = ch.line;
  bool has_line = ch.has_line;
  bool cts_clock = ch.cts_clock;
  bool cts = ch.cts;
  bool dcd = ch.dcd;
  bool level = ch.tx_level;
  bool line_keyed = ch.line_keyed;
  bool line_level = ch.line_level;
  bool heard = ch.rx_heard;
  SccBitClock cts_source = ch.cts_source;
  std::uint8_t tc_low = ch.wr[12];
  std::uint8_t tc_high = ch.wr[13];
  ch = SccModelChannel{};
  ch.line = line;
  ch.has_line = has_line;
  ch.cts_clock = cts_clock;
  ch.cts = cts;
  ch.dcd = dcd;
  ch.tx_level = level;
  ch.line_keyed = line_keyed;
  ch.line_level = line_level;
  ch.rx_heard = heard;
  ch.rx_bit_level = heard;
  ch.rx_quiet_bits = 16;
  ch.cts_source = cts_source;
  if (!hardware) {
    ch.wr[12] = tc_low;
    ch.wr[13] = tc_high;
  }
  ch.wr[4] = 0x04;
  ch.wr[11] = 0x08;
  ch.wr[15] = 0xF8;
  ch.hunt = true;
  ch.eom_latch = true;
  ch.rx_crc = 0xFFFF;
  ch.tx_crc = 0xFFFF;
  ch.ext_reference = model_ext_live(ch);
  model_clocks_update(ch, now);
  model_line_update(ch, now);
}

void rx_reset_error(SccModelChannel& ch) {
  ch.rx_locked = false;
  ch.rr1_latched = 0;
}

void write_wr0(SccModelChannel& ch, std::uint8_t value, std::uint64_t now) {
  int command = (value >> 3) & 7;
  ch.pointer = static_cast<std::uint8_t>((value & 7) | (command == 1 ? 8 : 0));
  switch (command) {
    case 2:  // reset external/status interrupts: the latch opens
      ch.ext_latched = false;
      ch.ext_ip = false;
      model_ext_check(ch);
      break;
    case 3:  // send abort
      if ((ch.wr[5] & 0x08) != 0) {
        ch.tx_bits = 0xFF | (0x7EULL << 8);
        ch.tx_bit_count = 16;
        ch.tx_in_frame = false;
        ch.tx_closing = false;
        ch.tx_ones = 0;
      }
      break;
    case 5:  // reset transmit interrupt pending
      ch.tx_ip = false;
      break;
    case 6:  // error reset
      rx_reset_error(ch);
      break;
    default:  // null, enable interrupt on next character, reset highest IUS
      break;
  }
  switch (value >> 6) {
    case 1:
      ch.rx_crc = crc_preset(ch);
      break;
    case 2:
      ch.tx_crc = crc_preset(ch);
      break;
    case 3:
      ch.eom_latch = false;
      model_ext_check(ch);
      break;
    default:
      break;
  }
  (void)now;
}

void write_data(SccModelChannel& ch, std::uint8_t value) {
  ch.tx_buffer = value;
  ch.tx_full = true;
  ch.tx_ip = false;
}

std::uint8_t read_data(SccModelChannel& ch) {
  if (ch.fifo_count == 0) return ch.last_data;
  SccFifoEntry e = ch.fifo[0];
  ch.fifo[0] = ch.fifo[1];
  ch.fifo[1] = ch.fifo[2];
  --ch.fifo_count;
  ch.last_data = e.data;
  // A special condition holds its status in read register 1 until the error reset.
  if ((e.status & kRr1Special) != 0) {
    ch.rx_locked = true;
    ch.rr1_latched = e.status;
  }
  return e.data;
}

void write_register(SccModel* m, int channel, int n, std::uint8_t value) {
  SccModelChip& chip = m->chip[channel >> 1];
  SccModelChannel& ch = chip.ch[channel & 1];
  std::uint8_t old = ch.wr[n];
  switch (n) {
    case 0:
      write_wr0(ch, value, m->now);
      return;
    case 2:
      chip.wr2 = value;
      return;
    case 8:
      write_data(ch, value);
      return;
    case 9:
      switch (value >> 6) {
        case 3:
          reset_channel(chip.ch[0], m->now, true);
          reset_channel(chip.ch[1], m->now, true);
          break;
        case 2:
          reset_channel(chip.ch[0], m->now, false);
          break;
        case 1:
          reset_channel(chip.ch[1], m->now, false);
          break;
        default:
          break;
      }
      chip.wr9 = static_cast<std::uint8_t>(value & 0x3F);
      return;
    default:
      break;
  }
  ch.wr[n] = value;
  switch (n) {
    case 3: {
      bool was_on = (old & 1) != 0;
      bool on = (value & 1) != 0;
      // Bit 4 is a command (enter hunt mode), not a setting.
      ch.wr[3] = static_cast<std::uint8_t>(value & ~0x10);
      if (was_on != on || (value & 0x10) != 0) model_rx_hunt(ch);
      break;
    }
    case 5:
      if ((value & 0x08) == 0) {
        model_tx_stop(ch, m->now);
      } else if ((old & 0x08) == 0) {
        model_tx_start(ch, m->now);  // the transmitter starts on a whole bit from now
      }
      model_line_update(ch, m->now);
      break;
    case 14: {
      switch ((value >> 5) & 7) {
        case 1:
          ch.dpll_on = true;
          break;
        case 3:
          ch.dpll_on = false;
          break;
        case 4:
          ch.dpll_from_brg = true;
          break;
        case 5:
          ch.dpll_from_brg = false;
          break;
        default:
          break;
      }
      ch.wr[14] = static_cast<std::uint8_t>(value & 0x1F);
      model_clocks_update(ch, m->now);
      break;
    }
    case 15:
      model_ext_check(ch);
      model_clocks_update(ch, m->now);
      break;
    case 10:
    case 11:
    case 12:
    case 13:
      model_clocks_update(ch, m->now);
      break;
    default:
      break;
  }
}

std::uint8_t rr0(const SccModelChannel& ch) {
  std::uint8_t live = model_ext_live(ch);
  std::uint8_t value = live;
  if (ch.ext_latched) {
    std::uint8_t latched = static_cast<std::uint8_t>((ch.wr[15] & 0xF8) | kRr0ZeroCount);
    value = static_cast<std::uint8_t>((live & ~latched) | (ch.ext_snapshot & latched));
  }
  if (ch.fifo_count > 0) value |= kRr0RxAvailable;
  if (!ch.tx_full) value |= kRr0TxEmpty;
  return value;
}

std::uint8_t rr1(const SccModelChannel& ch) {
  if (ch.rx_locked) return static_cast<std::uint8_t>(ch.rr1_latched | kRr1AllSent);
  if (ch.fifo_count > 0) return static_cast<std::uint8_t>(ch.fifo[0].status | kRr1AllSent);
  return kRr1AllSent | kResidueByteBoundary;
}

bool tx_ip(const SccModelChannel& ch) {
  return ch.tx_ip && (ch.wr[1] & 0x02) != 0;
}
bool ext_ip(const SccModelChannel& ch) {
  return ch.ext_ip && (ch.wr[1] & 0x01) != 0;
}

// Read register 3 of channel A: B ext, B tx, B rx, A ext, A tx, A rx in bits 0 to 5.
std::uint8_t pending_bits(const SccModelChip& chip) {
  const SccModelChannel& a = chip.ch[0];
  const SccModelChannel& b = chip.ch[1];
  return static_cast<std::uint8_t>((ext_ip(b) ? 0x01 : 0) | (tx_ip(b) ? 0x02 : 0) |
                                   (model_rx_ip(b) ? 0x04 : 0) | (ext_ip(a) ? 0x08 : 0) |
                                   (tx_ip(a) ? 0x10 : 0) | (model_rx_ip(a) ? 0x20 : 0));
}

// The status of the highest pending interrupt, in the order receive, transmit, external of
// channel A, then of channel B; "channel B special receive condition" when none is pending.
std::uint8_t vector_status(const SccModelChip& chip) {
  const SccModelChannel& a = chip.ch[0];
  const SccModelChannel& b = chip.ch[1];
  if (model_rx_ip(a)) return model_rx_special(a) ? 7 : 6;
  if (tx_ip(a)) return 4;
  if (ext_ip(a)) return 5;
  if (model_rx_ip(b)) return model_rx_special(b) ? 3 : 2;
  if (tx_ip(b)) return 0;
  if (ext_ip(b)) return 1;
  return 3;
}

std::uint8_t read_register(SccModel* m, int channel, int n) {
  SccModelChip& chip = m->chip[channel >> 1];
  SccModelChannel& ch = chip.ch[channel & 1];
  bool is_b = (channel & 1) != 0;
  switch (kReadMirror[n]) {
    case 0:
      return rr0(ch);
    case 1:
      return rr1(ch);
    case 2:
      if (!is_b) return chip.wr2;
      return static_cast<std::uint8_t>((chip.wr2 & 0xF1) | (vector_status(chip) << 1));
    case 3:
      return is_b ? 0 : pending_bits(chip);
    case 8:
      return read_data(ch);
    case 12:
      return ch.wr[12];
    case 13:
      return ch.wr[13];
    case 15:
      return static_cast<std::uint8_t>(ch.wr[15] & 0xFA);
    default:  // read register 10: no loop mode, no missing clocks
      return 0;
  }
}

}  // namespace

void scc_model_init(SccModel* m, SccModelLayout layout, std::uint64_t t0) {
  *m = SccModel{};
  m->layout = layout;
  m->now = t0;
  for (SccModelChip& chip : m->chip) {
    for (SccModelChannel& ch : chip.ch) reset_channel(ch, t0, true);
  }
  if (layout == kSccLayoutUscc) {
    SccModelChannel& timer = channel_of(m, 1);
    timer.cts_clock = true;
    timer.cts_source = SccBitClock{kSccModelCtsChangesPerSecond, 1, t0, 0,
                                   t0 + 1'000'000'000 / kSccModelCtsChangesPerSecond};
  }
}

void scc_model_set_line(SccModel* m, int channel, SccLine line) {
  SccModelChannel& ch = channel_of(m, channel & 3);
  ch.line = line;
  ch.has_line = line.transmit != nullptr && line.hear != nullptr;
  model_clocks_update(ch, m->now);
}

void scc_model_set_interrupt(SccModel* m, void (*interrupt)(void* ctx), void* ctx) {
  m->interrupt = interrupt;
  m->interrupt_ctx = ctx;
}

std::uint8_t scc_model_in(SccModel* m, std::uint16_t offset) {
  Decoded d = decode(m, offset);
  SccModelChannel& ch = channel_of(m, d.channel);
  if (d.data) return read_data(ch);
  int n = ch.pointer;
  ch.pointer = 0;
  return read_register(m, d.channel, n);
}

void scc_model_out(SccModel* m, std::uint16_t offset, std::uint8_t value) {
  Decoded d = decode(m, offset);
  SccModelChannel& ch = channel_of(m, d.channel);
  if (d.data) {
    write_data(ch, value);
    return;
  }
  int n = ch.pointer;
  ch.pointer = 0;
  write_register(m, d.channel, n, value);
}

bool scc_model_interrupt_output(const SccModel* m) {
  for (const SccModelChip& chip : m->chip) {
    if ((chip.wr9 & 0x08) != 0 && pending_bits(chip) != 0) return true;
  }
  return false;
}
