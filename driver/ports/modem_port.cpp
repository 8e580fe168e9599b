// The bit level of a modem port: the receiver sampled three times per bit, the transmitter
// one bit per call, both in software HDLC over NRZI (a 0 bit is a change of the line level).
#include "driver/ports/modem_port.h"

#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/timer_tick.h"
#include "platform/port_io.h"

namespace {

constexpr std::uint8_t kFlag = 0x7E;
constexpr std::uint8_t kRxOnesLimit = 30;  // 30 bit times without a transition: no carrier

std::uint8_t port_bit(const ModemPort* m) {
  return static_cast<std::uint8_t>(1u << m->port);
}

void carrier_on(ModemPort* m) {
  m->carrier = 1;
  dcd_bits |= port_bit(m);
}

void carrier_off(ModemPort* m) {
  m->carrier = 0;
  dcd_bits &= static_cast<std::uint8_t>(~port_bit(m));
}

void take_bit(ModemPort* m, unsigned bit) {
  m->rx_shift = static_cast<std::uint8_t>((m->rx_shift >> 1) | (bit << 7));
  m->rx_crc = modem_crc_bit(m->rx_crc, bit);
  if (--m->rx_bits_left != 0) return;
  m->rx_sync = port_rx_byte(port_call(m->port, m->rx_shift)) == 0 ? 1 : 0;
  m->rx_crc_saved = m->rx_crc;
  m->rx_bits_left = 8;
  ++m->rx_count;
}

void flag_received(ModemPort* m) {
  if (m->rx_count != 0) {
    // The flag's first seven bits were taken as data: a whole frame leaves exactly one bit of
    // the next byte missing, and the register at the last byte boundary holds the residue.
    if (m->rx_sync == 1 && m->rx_count >= kModemMinFrame && m->rx_bits_left == 1 &&
        m->rx_crc_saved == kModemCrcGood) {
      port_rx_byte(port_call(m->port, 4, true));
      frame_arrived = 1;
    } else {
      port_rx_byte(port_call(m->port, 1, true));
    }
    m->rx_count = 0;
  }
  m->rx_bits_left = 8;
  m->rx_sync = 1;
  m->rx_crc = 0xFFFF;
}

void toggle_line(ModemPort* m) {
  port_out(m->out_port, static_cast<std::uint8_t>(port_in(m->out_port) ^ m->tx_toggle));
}

void send_flag(ModemPort* m) {
  m->tx_shift = kFlag;
  m->tx_bits_left = 8;
}

void start_frame(ModemPort* m) {
  m->tx_crc = 0xFFFF;
  m->tx_ones = 0;
  m->tx_state = kModemData;
}

void key_up(ModemPort* m) {
  port_out(m->out_port, m->ptt_on);
  ptt_bits |= port_bit(m);
  m->tx_timer = port_table[m->port].txdelay;
  m->tx_state = kModemTxDelay;
}

// Channel access, once per bit time while a frame waits. Returns true once keyed up.
bool channel_access(ModemPort* m) {
  const PortBlock& p = port_table[m->port];
  if (m->tx_state == kModemIdle) {
    if (m->carrier != 0 && p.full_duplex == 0) return false;
    m->tx_timer = p.slottime;
    m->tx_state = kModemWaiting;
  }
  if (p.full_duplex == 0) {
    if (m->tx_timer != 0) return false;
    if (m->carrier != 0 || p.persistence < random_byte()) {
      m->tx_state = kModemIdle;  // wait for a free channel and start another slot
      return false;
    }
  }
  key_up(m);
  return true;
}

// Loads the next bits for the current state; false when nothing is to be sent this bit time.
bool next_bits(ModemPort* m) {
  switch (m->tx_state) {
    case kModemIdle:
    case kModemWaiting:
      if (!channel_access(m)) return false;
      [[fallthrough]];
    case kModemTxDelay:
      if (m->tx_timer != 0) {
        send_flag(m);
        return true;
      }
      start_frame(m);
      [[fallthrough]];
    case kModemData: {
      std::uint16_t b = port_tx_byte(port_call(m->port, 0));
      m->tx_shift = b;
      if (b < 0x8000) {
        m->tx_bits_left = 8;
      } else {
        m->tx_request = b == 0x8000 ? 1 : 0;
        m->tx_state = kModemCheck;
        m->tx_shift = static_cast<std::uint16_t>(~m->tx_crc);
        m->tx_bits_left = 16;
      }
      return true;
    }
    case kModemCheck:
      send_flag(m);
      m->tx_timer = static_cast<std::uint16_t>(clock_source.min_tail + port_table[m->port].txtail);
      m->tx_state = kModemTail;
      return true;
    default:  // kModemTail
      if (m->tx_request != 0) {
        // The flag just sent opens the next frame.
        start_frame(m);
        return next_bits(m);
      }
      if (m->tx_timer != 0) {
        send_flag(m);
        return true;
      }
      port_out(m->out_port, m->ptt_off);
      ptt_bits &= static_cast<std::uint8_t>(~port_bit(m));
      m->tx_state = kModemIdle;
      return false;
  }
}

}  // namespace

void modem_port_init(ModemPort* m, int port, bool lpt, int index, std::uint16_t base) {
  *m = ModemPort{};
  m->port = static_cast<std::uint8_t>(port);
  m->com_index = static_cast<std::uint8_t>(index);
  m->is_com = lpt ? 0 : 1;
  m->out_port = static_cast<std::uint16_t>(base + (lpt ? kLptData : kComModemControl));
  m->in_port = static_cast<std::uint16_t>(base + (lpt ? kLptStatus : kComModemStatus));
  m->ptt_on = lpt ? kLptPttOn : kComPttOn;
  m->ptt_off = lpt ? kLptPttOff : kComPttOff;
  m->tx_toggle = lpt ? kLptToggle : kComToggle;
  m->rx_mask = lpt ? kLptRxMask : kComRxMask;
  m->baud = 1200;
  m->sample_divider = 1;
  m->sample_countdown = 1;
  m->bit_countdown = 1;
  m->rx_bits_left = 8;
  m->rx_crc = 0xFFFF;
}

std::uint16_t modem_base_address(const ModemPort* m) {
  return static_cast<std::uint16_t>(m->out_port - (m->is_com != 0 ? kComModemControl : kLptData));
}

void modem_sample(ModemPort* m) {
  if (((port_in(m->in_port) ^ m->rx_level) & m->rx_mask) != 0) {
    m->rx_level = static_cast<std::uint8_t>(~m->rx_level);
    const std::uint8_t t = port_table[m->port].dcd_setting;
    if (t != 0 && m->rx_phase != 2) {
      // Off the three-sample grid: less like a modem's signal, more like noise.
      if (m->dcd_count != 0)
        --m->dcd_count;
      else
        carrier_off(m);
    } else if (m->dcd_count < t) {
      ++m->dcd_count;
    } else {
      carrier_on(m);
    }
    m->rx_phase = 0;
    if (m->rx_ones < 5) {
      m->rx_ones = 0;
      if (m->rx_sync != 0) take_bit(m, 0);
    } else if (m->rx_ones == 5) {
      m->rx_ones = 0;  // a stuffed 0
    } else if (m->rx_ones == 6) {
      flag_received(m);
      m->rx_ones = 0;
    } else {
      m->rx_ones = 0;
    }
    return;
  }
  if (++m->rx_phase != 4) return;
  m->rx_phase = 1;  // a 1 bit: four samples after a transition, then every three
  if (m->rx_ones >= kRxOnesLimit) {
    carrier_off(m);
    return;
  }
  ++m->rx_ones;
  if (m->rx_ones < 7) {
    if (m->rx_sync != 0) take_bit(m, 1);
  } else if (m->rx_ones == 7) {
    m->rx_sync = 0;  // an abort: the frame is abandoned until the next flag
  }
}

void modem_bit(ModemPort* m) {
  if (m->tx_state == kModemIdle && m->tx_request == 0) return;
  if (m->tx_ones == 5 && (m->tx_state == kModemData || m->tx_state == kModemCheck)) {
    toggle_line(m);  // a stuffed 0, outside the check sequence
    m->tx_ones = 0;
    return;
  }
  if (m->tx_bits_left == 0 || m->tx_state <= kModemWaiting) {
    if (!next_bits(m)) return;
  }
  const unsigned bit = m->tx_shift & 1u;
  if (bit != 0) {
    ++m->tx_ones;
  } else {
    toggle_line(m);
    m->tx_ones = 0;
  }
  m->tx_crc = modem_crc_bit(m->tx_crc, bit);
  m->tx_shift = static_cast<std::uint16_t>(m->tx_shift >> 1);
  --m->tx_bits_left;
}

void modem_start_transmit(ModemPort* m) {
  m->tx_request = 1;
}

bool modem_channel_busy(const ModemPort* m) {
  return m->carrier != 0;
}

const char* modem_info_text(const ModemPort* m, int item) {
  static char name[5];
  if (item == 1) return "MODEM";
  if (item != 0) return "";
  const char* kind = m->is_com != 0 ? "COM" : "LPT";
  for (int i = 0; i < 3; ++i) name[i] = kind[i];
  name[3] = static_cast<char>('1' + m->com_index);
  name[4] = '\0';
  return name;
}

long modem_info(const ModemPort* m, int item) {
  if (item == 2) return modem_base_address(m);
  if (item == 4) return m->baud;
  return 0;
}
