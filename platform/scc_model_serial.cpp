// The serial side of the SCC model: the clocks, the SDLC transmitter and receiver bit by bit,
// the external/status latch, and the run loop that works through the events of all channels in
// time order and raises the card's interrupt.
#include <initializer_list>
#include <limits>

#include "platform/scc_model.h"
#include "platform/scc_model_internal.h"

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr int kSamplesPerBit = 8;
// Without a transition for this many bit times the carrier is gone.
constexpr int kCarrierBits = 16;

std::uint64_t clock_time(const SccBitClock& c, std::uint64_t k) {
  unsigned __int128 ns = static_cast<unsigned __int128>(k) * c.divisor * kNsPerSecond / c.hz;
  return c.start + static_cast<std::uint64_t>(ns);
}

void clock_restart(SccBitClock& c, std::uint64_t now) {
  c.start = now;
  c.index = 0;
  c.next = c.hz == 0 ? 0 : clock_time(c, 1);
}

void clock_set(SccBitClock& c, std::uint32_t hz, std::uint32_t divisor, std::uint64_t now) {
  if (divisor == 0) hz = 0;
  if (c.hz == hz && c.divisor == divisor && c.next != 0) return;
  c.hz = hz;
  c.divisor = divisor;
  clock_restart(c, now);
}

void clock_advance(SccBitClock& c) {
  ++c.index;
  c.next = clock_time(c, c.index + 1);
}

struct Rate {
  std::uint32_t hz;  // 0: no clock
  std::uint32_t divisor;
};

// --- Transmitter ------------------------------------------------------------------------------

void tx_push(SccModelChannel& ch, std::uint64_t bits, int count) {
  ch.tx_bits |= bits << ch.tx_bit_count;
  ch.tx_bit_count += count;
}

void tx_push_flag(SccModelChannel& ch) {
  tx_push(ch, 0x7E, 8);
  ch.tx_ones = 0;
}

// A data or check bit, with a 0 inserted after five 1s.
void tx_push_data_bit(SccModelChannel& ch, bool bit) {
  tx_push(ch, bit ? 1 : 0, 1);
  if (!bit) {
    ch.tx_ones = 0;
  } else if (++ch.tx_ones == 5) {
    tx_push(ch, 0, 1);
    ch.tx_ones = 0;
  }
}

void tx_set_ip(SccModelChannel& ch) {
  if ((ch.wr[1] & 0x02) != 0) ch.tx_ip = true;
}

void tx_load_byte(SccModelChannel& ch) {
  std::uint8_t byte = ch.tx_buffer;
  ch.tx_full = false;
  for (int i = 0; i < 8; ++i) {
    bool bit = ((byte >> i) & 1) != 0;
    ch.tx_crc = crc_bit(ch.tx_crc, bit);
    tx_push_data_bit(ch, bit);
  }
  tx_set_ip(ch);
}

// The transmit buffer was empty when the shift register needed the next character.
void tx_underrun(SccModelChannel& ch) {
  ch.tx_in_frame = false;
  if (ch.eom_latch) {
    tx_push_flag(ch);
    return;
  }
  ch.eom_latch = true;
  if ((ch.wr[10] & 0x04) != 0) {
    tx_push(ch, 0xFF, 8);  // abort
    ch.tx_ones = 0;
  } else if ((ch.wr[5] & 0x01) != 0) {
    std::uint16_t check = static_cast<std::uint16_t>(~ch.tx_crc);
    for (int i = 0; i < 16; ++i) tx_push_data_bit(ch, ((check >> i) & 1) != 0);
  }
  ch.tx_closing = true;
  model_ext_check(ch);
}

// The check sequence (or the abort) is out and the closing flag goes into the shift register:
// the frame is over, and the next one may be loaded now to follow that flag.
void tx_close(SccModelChannel& ch) {
  ch.tx_closing = false;
  tx_push_flag(ch);
  tx_set_ip(ch);
}

void tx_refill(SccModelChannel& ch) {
  if (ch.tx_closing) {
    tx_close(ch);
    return;
  }
  if (ch.tx_in_frame) {
    if (ch.tx_full) {
      tx_load_byte(ch);
    } else {
      tx_underrun(ch);
    }
    return;
  }
  if (ch.tx_full) {
    ch.tx_in_frame = true;
    tx_load_byte(ch);
  } else if ((ch.wr[10] & 0x08) != 0) {
    tx_push(ch, 0xFF, 8);  // mark idle
    ch.tx_ones = 0;
  } else {
    tx_push_flag(ch);
  }
}

void tx_bit(SccModelChannel& ch, std::uint64_t t) {
  if (ch.tx_bit_count == 0) tx_refill(ch);
  bool bit = (ch.tx_bits & 1) != 0;
  ch.tx_bits >>= 1;
  --ch.tx_bit_count;
  if (nrzi(ch)) {
    if (!bit) ch.tx_level = !ch.tx_level;
  } else {
    ch.tx_level = bit;
  }
  model_line_update(ch, t);
}

// --- Receiver ---------------------------------------------------------------------------------

void rx_push(SccModelChannel& ch, std::uint8_t data, std::uint8_t status) {
  if (ch.fifo_count == 3) {
    // The new character overwrites the last one in the FIFO and carries the overrun.
    SccFifoEntry& last = ch.fifo[2];
    last.data = data;
    last.status = static_cast<std::uint8_t>(last.status | status | kRr1Overrun);
    return;
  }
  ch.fifo[ch.fifo_count++] = SccFifoEntry{data, status};
}

void rx_frame_reset(SccModelChannel& ch) {
  ch.rx_held = false;
  ch.rx_acc = 0;
  ch.rx_acc_count = 0;
  ch.rx_pending = false;
  ch.rx_crc = crc_preset(ch);
}

void rx_commit(SccModelChannel& ch, bool bit) {
  ch.rx_crc = crc_bit(ch.rx_crc, bit);
  if (bit) ch.rx_acc = static_cast<std::uint8_t>(ch.rx_acc | (1 << ch.rx_acc_count));
  if (++ch.rx_acc_count < 8) return;
  if (ch.rx_pending) rx_push(ch, ch.rx_pending_byte, 0);
  ch.rx_pending = true;
  ch.rx_pending_byte = ch.rx_acc;
  ch.rx_acc = 0;
  ch.rx_acc_count = 0;
}

void rx_append(SccModelChannel& ch, bool bit, bool droppable) {
  if (ch.rx_held) rx_commit(ch, ch.rx_held_bit);
  ch.rx_held = true;
  ch.rx_held_bit = bit;
  ch.rx_held_droppable = droppable;
}

// Residue codes for a frame that ended 1 to 7 bits into its last character (011 is a whole
// number of characters).
constexpr std::uint8_t kResidueCode[8] = {3, 5, 1, 4, 2, 6, 0, 7};

void rx_end_of_frame(SccModelChannel& ch) {
  int residue_bits = ch.rx_acc_count;
  std::uint8_t status =
      static_cast<std::uint8_t>(kRr1EndOfFrame | (kResidueCode[residue_bits] << 1) |
                                (ch.rx_crc == kCrcGoodResidue ? 0 : kRr1CrcError));
  if (residue_bits == 0) {
    rx_push(ch, ch.rx_pending_byte, status);
  } else {
    if (ch.rx_pending) rx_push(ch, ch.rx_pending_byte, 0);
    rx_push(ch, ch.rx_acc, status);
  }
}

void rx_flag(SccModelChannel& ch) {
  if (ch.hunt) {
    ch.hunt = false;
    rx_frame_reset(ch);
    model_ext_check(ch);
    return;
  }
  // The 0 that opens the flag went in as data; a 1 held back belongs to the frame.
  if (ch.rx_held && !ch.rx_held_droppable) rx_commit(ch, ch.rx_held_bit);
  ch.rx_held = false;
  if (ch.rx_pending || ch.rx_acc_count > 0) rx_end_of_frame(ch);
  rx_frame_reset(ch);
}

void rx_bit(SccModelChannel& ch, bool bit) {
  if (bit) {
    if (++ch.rx_ones == 7) {
      // Seven 1s: an abort (or an idle line). The frame is lost; hunt for the next flag.
      ch.abort = true;
      ch.hunt = true;
      rx_frame_reset(ch);
      model_ext_check(ch);
    }
    return;
  }
  int ones = ch.rx_ones;
  ch.rx_ones = 0;
  if (ch.abort) {
    ch.abort = false;
    model_ext_check(ch);
  }
  if (ones >= 7) return;
  if (ones == 6) {
    rx_flag(ch);
    return;
  }
  if (ch.hunt) return;
  for (int i = 0; i < ones; ++i) rx_append(ch, true, false);
  if (ones < 5) rx_append(ch, false, true);  // after five 1s the 0 was inserted: dropped
}

void rx_sample(SccModelChannel& ch, std::uint64_t t) {
  bool level = ch.line.hear(ch.line.ctx, t);
  if (level != ch.rx_heard) {
    // A transition: the bit centre lies half a bit later.
    ch.rx_heard = level;
    ch.rx_phase = 0;
    ch.rx_quiet_bits = 0;
  } else {
    ch.rx_phase = (ch.rx_phase + 1) % kSamplesPerBit;
  }
  if (ch.rx_phase != kSamplesPerBit / 2) return;
  bool bit = nrzi(ch) ? level == ch.rx_bit_level : level;
  ch.rx_bit_level = level;
  if (ch.rx_quiet_bits <= kCarrierBits) ++ch.rx_quiet_bits;
  bool carrier = ch.rx_quiet_bits <= kCarrierBits;
  if (carrier != ch.dcd) {
    ch.dcd = carrier;
    model_ext_check(ch);
  }
  if ((ch.wr[3] & 0x01) != 0) rx_bit(ch, bit);
}

// --- Events -----------------------------------------------------------------------------------

enum EventKind { kEventTx, kEventRx, kEventZeroCount, kEventCts };

bool clock_active(const SccModelChannel& ch, EventKind kind) {
  switch (kind) {
    case kEventTx:
      return ch.tx_clock.hz != 0 && (ch.wr[5] & 0x08) != 0;
    case kEventRx:
      return ch.rx_clock.hz != 0 && ch.has_line;
    case kEventZeroCount:
      return ch.zc_clock.hz != 0;
    case kEventCts:
      return ch.cts_clock && ch.cts_source.hz != 0;
  }
  return false;
}

SccBitClock& clock_of(SccModelChannel& ch, EventKind kind) {
  switch (kind) {
    case kEventTx:
      return ch.tx_clock;
    case kEventRx:
      return ch.rx_clock;
    case kEventZeroCount:
      return ch.zc_clock;
    default:
      return ch.cts_source;
  }
}

void run_event(SccModelChannel& ch, EventKind kind, std::uint64_t t) {
  switch (kind) {
    case kEventTx:
      tx_bit(ch, t);
      break;
    case kEventRx:
      rx_sample(ch, t);
      break;
    case kEventZeroCount:
      model_ext_zero_count(ch);
      break;
    case kEventCts:
      ch.cts = !ch.cts;
      model_ext_check(ch);
      break;
  }
}

void deliver_interrupt(SccModel* m) {
  bool out = scc_model_interrupt_output(m);
  bool rose = out && !m->int_output;
  m->int_output = out;
  if (!rose || m->interrupt == nullptr || m->in_interrupt) return;
  m->in_interrupt = true;
  m->interrupt(m->interrupt_ctx);
  m->in_interrupt = false;
  m->int_output = scc_model_interrupt_output(m);
}

}  // namespace

std::uint8_t model_ext_live(const SccModelChannel& ch) {
  return static_cast<std::uint8_t>((ch.abort ? kRr0BreakAbort : 0) |
                                   (ch.eom_latch ? kRr0TxEom : 0) | (ch.cts ? kRr0Cts : 0) |
                                   (ch.hunt ? kRr0SyncHunt : 0) | (ch.dcd ? kRr0Dcd : 0));
}

// A change of an input whose interrupt write register 15 enables closes the latch: read
// register 0 then shows the inputs as they were at that moment until the reset command.
void model_ext_check(SccModelChannel& ch) {
  std::uint8_t live = model_ext_live(ch);
  std::uint8_t enabled = static_cast<std::uint8_t>(ch.wr[15] & 0xF8);
  std::uint8_t changed = static_cast<std::uint8_t>((live ^ ch.ext_reference) & enabled);
  if ((ch.wr[1] & 0x01) == 0) {
    ch.ext_reference = live;
    return;
  }
  ch.ext_reference = static_cast<std::uint8_t>((ch.ext_reference & enabled) | (live & ~enabled));
  if (ch.ext_latched || changed == 0) return;
  ch.ext_latched = true;
  ch.ext_snapshot = live;
  ch.ext_reference = live;
  ch.ext_ip = true;
}

void model_ext_zero_count(SccModelChannel& ch) {
  if ((ch.wr[15] & 0x02) == 0 || (ch.wr[1] & 0x01) == 0 || ch.ext_latched) return;
  std::uint8_t live = model_ext_live(ch);
  ch.ext_latched = true;
  ch.ext_snapshot = static_cast<std::uint8_t>(live | kRr0ZeroCount);
  ch.ext_reference = live;
  ch.ext_ip = true;
}

void model_clocks_update(SccModelChannel& ch, std::uint64_t now) {
  std::uint32_t tc = ch.wr[12] | (ch.wr[13] << 8);
  bool brg_on = (ch.wr[14] & 0x01) != 0 && (ch.wr[14] & 0x02) != 0;
  Rate brg = brg_on ? Rate{kSccModelClockHz, 2 * (tc + 2)} : Rate{0, 0};
  // The DPLL runs at 32 times the bit rate (NRZI).
  Rate dpll = ch.dpll_on && ch.dpll_from_brg && brg.hz != 0
                  ? Rate{kSccModelClockHz, 2 * (tc + 2) * 32}
                  : Rate{0, 0};
  // The modem at the clock pins follows the channel's rate where the chip has one.
  Rate pins = dpll.hz != 0 ? dpll : Rate{kSccModelModemClockHz, 1};
  auto source = [&](int select) {
    switch (select) {
      case 2:
        return brg;
      case 3:
        return dpll;
      default:
        return pins;
    }
  };
  Rate tx = source((ch.wr[11] >> 3) & 3);
  Rate rx = source((ch.wr[11] >> 5) & 3);
  clock_set(ch.tx_clock, tx.hz, tx.divisor, now);
  clock_set(ch.rx_clock, rx.hz * kSamplesPerBit, rx.divisor, now);
  // Zero counts happen at twice the generator's output rate.
  bool zc = brg_on && (ch.wr[15] & 0x02) != 0;
  clock_set(ch.zc_clock, zc ? kSccModelClockHz : 0, tc + 2, now);
}

void model_line_update(SccModelChannel& ch, std::uint64_t t) {
  bool keyed = (ch.wr[5] & 0x02) != 0;
  if (keyed == ch.line_keyed && (!keyed || ch.tx_level == ch.line_level)) return;
  ch.line_keyed = keyed;
  ch.line_level = ch.tx_level;
  if (ch.has_line) ch.line.transmit(ch.line.ctx, t, keyed, ch.tx_level);
}

void model_tx_stop(SccModelChannel& ch, std::uint64_t now) {
  ch.tx_closing = false;
  ch.tx_bits = 0;
  ch.tx_bit_count = 0;
  ch.tx_in_frame = false;
  ch.tx_ones = 0;
  if (!nrzi(ch)) ch.tx_level = true;  // marking
  model_line_update(ch, now);
}

void model_tx_start(SccModelChannel& ch, std::uint64_t now) {
  clock_restart(ch.tx_clock, now);
}

void model_rx_hunt(SccModelChannel& ch) {
  ch.hunt = true;
  ch.rx_ones = 0;
  rx_frame_reset(ch);
  model_ext_check(ch);
}

bool model_rx_ip(const SccModelChannel& ch) {
  int mode = (ch.wr[1] >> 3) & 3;
  if (mode == 0 || ch.fifo_count == 0 || ch.rx_locked) return false;
  return mode != 3 || model_rx_special(ch);
}

bool model_rx_special(const SccModelChannel& ch) {
  return ch.fifo_count > 0 && (ch.fifo[0].status & kRr1Special) != 0;
}

void scc_model_run(SccModel* m, std::uint64_t t) {
  constexpr EventKind kKinds[4] = {kEventTx, kEventRx, kEventZeroCount, kEventCts};
  for (;;) {
    SccModelChannel* first = nullptr;
    EventKind first_kind = kEventTx;
    std::uint64_t first_time = std::numeric_limits<std::uint64_t>::max();
    for (SccModelChip& chip : m->chip) {
      for (SccModelChannel& ch : chip.ch) {
        for (EventKind kind : kKinds) {
          if (!clock_active(ch, kind)) continue;
          std::uint64_t next = clock_of(ch, kind).next;
          if (next < first_time) {
            first = &ch;
            first_kind = kind;
            first_time = next;
          }
        }
      }
    }
    if (first == nullptr || first_time > t) break;
    if (first_time > m->now) m->now = first_time;
    clock_advance(clock_of(*first, first_kind));
    run_event(*first, first_kind, m->now);
    deliver_interrupt(m);
  }
  if (t > m->now) m->now = t;
  deliver_interrupt(m);
}

void scc_model_skip_to(SccModel* m, std::uint64_t t) {
  if (t <= m->now) return;
  for (SccModelChip& chip : m->chip) {
    for (SccModelChannel& ch : chip.ch) {
      for (SccBitClock* c : {&ch.tx_clock, &ch.rx_clock, &ch.zc_clock, &ch.cts_source})
        if (c->hz != 0) clock_restart(*c, t);
    }
  }
  m->now = t;
}
