// The KISS byte logic: transmitter and receiver state machines and the parameter frames.
#include "driver/ports/kiss_port.h"

#include <cstdio>

#include "driver/ports/frame_tap.h"
#include "driver/ports/kiss_crc.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/port_upcalls.h"
#include "platform/irq.h"
#include "platform/kiss_settings.h"
#include "platform/serial_resources.h"

namespace {

constexpr std::uint8_t kCmdData = 0x00;
constexpr std::uint8_t kCmdDataCrc = 0x80;
// A frame without CRC shorter than this is no AX.25 frame; with CRC two bytes more.
constexpr std::uint16_t kShortestFrame = 15;
constexpr std::uint16_t kShortestCrcFrame = 17;
// The length of a parameter frame is kept in the last payload byte of its Buffer.
constexpr int kParamLength = 31;

// Fewer frames gone overdue than this, with none confirmed on a connection, keep ACKMODE on.
constexpr std::uint8_t kAckGiveUp = 1;

// Ticks until the TNC will have sent what it was handed, by the reckoning.
std::uint16_t reckoned_wait(const KissPort* k) {
  if (!k->air_busy || k->air_rate == 0) return 0;
  std::int16_t left = static_cast<std::int16_t>(k->air_done_at - time_base);
  return left > 0 ? static_cast<std::uint16_t>(left) : 0;
}

std::uint8_t bit_of(const KissPort* k) {
  return static_cast<std::uint8_t>(1u << k->port);
}

Buffer* param_frame(Ref r) {
  return static_cast<Buffer*>(ref_to_ptr(r));
}

void send(KissPort* k, std::uint8_t byte) {
  kiss_line_put(&k->line, byte);
}

void send_escaped(KissPort* k, std::uint8_t byte) {
  if (byte == kFend) {
    send(k, kFesc);
    k->pending_escape = kTfend;
  } else if (byte == kFesc) {
    send(k, kFesc);
    k->pending_escape = kTfesc;
  } else {
    send(k, byte);
  }
}

// States 5 and 6: the parameter frames waiting, then the next data frame or idle.
bool send_parameters_or_next(KissPort* k) {
  if (k->param_queue != kNoRef) {
    k->tx_state = 6;
    Buffer* first = param_frame(k->param_queue);
    if (k->param_index >= first->payload[kParamLength]) {
      k->param_index = 0;
      k->param_queue = first->next;
      first->next = kNoRef;  // it was on no Queue, only on this list
      buffer_put(first);
    }
    if (k->param_queue != kNoRef) {
      send(k, param_frame(k->param_queue)->payload[k->param_index++]);
      return true;
    }
  }
  if (k->more_frames) {
    send(k, kFend);
    k->tx_state = 1;
    return true;
  }
  ptt_bits = static_cast<std::uint8_t>(ptt_bits & ~bit_of(k));
  k->tx_state = 0;
  return false;
}

// Something is being received: the port's receive indication holds for dcd_setting ticks.
void hold_dcd(KissPort* k) {
  IrqGuard guard;
  dcd_bits = static_cast<std::uint8_t>(dcd_bits | bit_of(k));
  std::uint8_t hold = port_table[k->port].dcd_setting;
  k->rx_hold = hold != 0 ? hold : 1;
}

void rx_abort(KissPort* k) {
  port_rx_byte(port_call(k->port, 1, true));
  k->rx_state = 0;
  ++k->error_count;
}

void rx_end(KissPort* k) {
  std::uint8_t code;
  if (k->rx_crc_frame) {
    if (k->rx_crc != 0 || k->rx_count < kShortestCrcFrame) return rx_abort(k);
    if (!k->ack_active) k->crc_mode = 2;
    code = 4;  // drop the two CRC bytes
  } else {
    if (k->rx_count < kShortestFrame) return rx_abort(k);
    code = 0;
  }
  port_rx_end(k->port, code);
  frame_arrived = 1;
  k->rx_state = 0;
}

void rx_data(KissPort* k, std::uint8_t byte) {
  ++k->rx_count;
  if (k->rx_crc_frame) k->rx_crc = kiss_crc_update(k->rx_crc, byte);
  if (port_rx_byte(port_call(k->port, byte)) == 1) rx_abort(k);
}

void queue_parameters(KissPort* k) {
  const PortBlock& p = port_table[k->port];
  kiss_queue_parameter(k, 1, p.txdelay);
  kiss_queue_parameter(k, 2, p.persistence);
  kiss_queue_parameter(k, 3, p.slottime);
  kiss_queue_parameter(k, 5, p.full_duplex);
}

void free_parameters(KissPort* k) {
  IrqGuard guard;
  while (k->param_queue != kNoRef) {
    Buffer* first = param_frame(k->param_queue);
    k->param_queue = first->next;
    first->next = kNoRef;
    buffer_put(first);
  }
  k->param_index = 0;
}

// State 1 with the offer standing: the probe goes first, the data frame waits behind it.
bool send_probe_start(KissPort* k) {
  k->tx_probe = 1;
  k->probe_index = 0;
  k->tx_crc_frame = 1;
  k->tx_crc = kKissCrcStart;
  k->more_frames = 1;
  send(k, kCmdDataCrc);
  k->tx_state = 7;
  return true;
}

// The end of a confirmation: exactly the two number bytes, else it is a damaged frame.
void ack_rx_end(KissPort* k) {
  if (k->rx_count == 2)
    kiss_ack_confirmed(k, k->rx_ack_id);
  else
    ++k->error_count;
}

void ack_rx_byte(KissPort* k, std::uint8_t byte) {
  if (k->rx_count < 3) ++k->rx_count;  // more than two is too many: the count stops there
  k->rx_ack_id = static_cast<std::uint16_t>(k->rx_ack_id << 8 | byte);
}

// A line that is down drops what the port sends: a frame handed to it reaches no TNC and is not
// waited for. A line never opened (a test's) keeps what it is given.
bool line_lost(const KissPort* k) {
  return !k->line.resource.empty() && !kiss_line_up(&k->line);
}

void ack_fall_back(KissPort* k) {
  k->ack_active = 0;
  k->ack_done = k->ack_last;
  char text[512];
  std::snprintf(text, sizeof text,
                "port %d (COM%d, %s) confirms no frames: ACKMODE off until the line comes back",
                k->port, k->com_index + 1, k->line.resource.c_str());
  port_log(text);
}

// State 1 with ACKMODE: the command byte, the number follows.
bool send_ack_start(KissPort* k) {
  k->tx_ack = 1;
  k->tx_crc_frame = 0;
  k->tx_ack_id = static_cast<std::uint16_t>(k->ack_last + 1);
  send(k, kKissCmdAckData);
  k->tx_state = 8;
  return true;
}

// An ACKMODE frame has been handed over: it waits for its confirmation until its reckoned air
// time plus the grace.
void ack_handed(KissPort* k) {
  k->tx_ack = 0;
  if (static_cast<std::uint16_t>(k->ack_last - k->ack_done) >= kAckPending) ++k->ack_done;
  k->ack_last = k->tx_ack_id;
  std::uint16_t on_air = reckoned_wait(k);
  k->ack_due[k->ack_last % kAckPending] =
      static_cast<std::uint16_t>(time_base + on_air + kAckGrace);
  if (!k->ack_active || line_lost(k)) k->ack_done = k->ack_last;
}

// Frames whose time has come count as sent; without any confirmation on this connection they
// count as overdue.
void ack_expire(KissPort* k) {
  while (k->ack_done != k->ack_last) {
    std::uint16_t next = static_cast<std::uint16_t>(k->ack_done + 1);
    if (static_cast<std::int16_t>(time_base - k->ack_due[next % kAckPending]) < 0) return;
    k->ack_done = next;
    if (!k->ack_heard && k->ack_overdue < 255) ++k->ack_overdue;
  }
}

bool send_probe_byte(KissPort* k) {
  if (k->probe_index < sizeof kKissCrcProbe) {
    std::uint8_t b = kKissCrcProbe[k->probe_index++];
    k->tx_crc = kiss_crc_update(k->tx_crc, b);
    send_escaped(k, b);
    return true;
  }
  k->tx_state = 3;
  send_escaped(k, static_cast<std::uint8_t>(k->tx_crc & 0xFF));
  return true;
}

}  // namespace

std::uint8_t kiss_ack_start(const KissPort* k) {
  int n = k->com_index + 1;
  switch (kiss_ack_setting(n)) {
    case kKissAckOn:
      return 1;
    case kKissAckUnknown: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "port %d: ZIRKO_COM%d_ACKMODE=%.40s is neither on nor off; ignored", k->port, n,
                    kiss_ack_setting_text(n));
      port_log(text);
      break;
    }
    case kKissAckOff:
    case kKissAckUnset:
      break;
  }
  return 0;
}

std::uint8_t kiss_crc_start(const KissPort* k) {
  int n = k->com_index + 1;
  switch (kiss_crc_setting(n)) {
    case kKissCrcOffer:
      return 1;
    case kKissCrcFollow:
      return 0;
    case kKissCrcUnknown: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "port %d: ZIRKO_COM%d_CRC=%.40s is neither offer nor follow; ignored", k->port,
                    n, kiss_crc_setting_text(n));
      port_log(text);
      break;
    }
    case kKissCrcUnset:
      break;
  }
  SerialResourceKind kind = serial_resource_kind(k->line.resource);
  return kind == kResourcePty || kind == kResourceTcp ? 0 : 1;
}

void kiss_start(KissPort* k) {
  free_parameters(k);  // what was asked for before the start goes out with the start's set
  k->crc_start = kiss_crc_start(k);
  k->ack_setting = kiss_ack_start(k);
  if (k->ack_setting) k->crc_start = 0;  // ACKMODE frames carry no CRC
  k->ack_active = k->ack_setting;
  k->ack_heard = 0;
  k->ack_overdue = 0;
  k->tx_ack = 0;
  k->ack_done = k->ack_last;
  k->crc_mode = k->crc_start;
  k->tx_probe = 0;
  // A pty made here most often joins a second driver like a null-modem cable: no air behind it.
  const bool pty = serial_resource_kind(k->line.resource) == kResourcePty;
  k->air_rate = kiss_air_rate_setting(k->com_index + 1, pty ? 0 : kDefaultAirRate);
  k->air_busy = 0;
  k->rx_state = 0;
  k->tx_state = 0;
  k->pending_escape = 0;
  k->more_frames = 0;
  queue_parameters(k);
}

void kiss_stop(KissPort* k) {
  kiss_line_close(&k->line);
  IrqGuard guard;
  free_parameters(k);
  k->tx_state = 0;
  ptt_bits = static_cast<std::uint8_t>(ptt_bits & ~bit_of(k));
  dcd_bits = static_cast<std::uint8_t>(dcd_bits & ~bit_of(k));
}

void kiss_line_restarted(KissPort* k) {
  {
    IrqGuard guard;
    // A frame half received from the old peer is no frame.
    if (k->rx_state == 2 || k->rx_state == 3) port_rx_byte(port_call(k->port, 1, true));
    k->rx_state = 0;
    // What was on its way is lost with the old line: the parameter frames are queued afresh,
    // and a data frame being sent starts again from its first byte after them.
    free_parameters(k);
    k->pending_escape = 0;
    if (k->tx_probe) {
      k->more_frames = 1;  // the data frame behind the probe has not started yet
    } else if ((k->tx_state >= 1 && k->tx_state <= 4) || k->tx_state == 8 || k->tx_state == 9) {
      port_tx_byte(port_call(k->port, 0, true));
      k->more_frames = 1;
    }
    k->tx_probe = 0;
    k->tx_ack = 0;
    k->tx_state = 0;
    // The TNC at the other end may be another one: the negotiation starts again, and so does
    // ACKMODE. What the old line had on its way is lost with it: nothing is waited for.
    k->crc_mode = k->crc_start;
    k->ack_active = k->ack_setting;
    k->ack_heard = 0;
    k->ack_overdue = 0;
    k->ack_done = k->ack_last;
  }
  queue_parameters(k);
}

void kiss_start_transmit(KissPort* k) {
  {
    IrqGuard guard;
    if (k->tx_state != 0) {
      k->more_frames = 1;
      return;
    }
    send(k, kFend);
    ptt_bits = static_cast<std::uint8_t>(ptt_bits | bit_of(k));
    k->tx_state = 1;
  }
  kiss_line_flush(&k->line, true);
}

void kiss_queue_parameter(KissPort* k, int command, int value) {
  Buffer* b = buffer_get();
  if (b == nullptr) return;  // the pool is dry: this parameter frame is lost
  std::uint8_t v = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  int n = 0;
  b->next = kNoRef;
  b->payload[n++] = kFend;
  b->payload[n++] = static_cast<std::uint8_t>(command);
  if (v == kFend || v == kFesc) {
    b->payload[n++] = kFesc;
    b->payload[n++] = v == kFend ? kTfend : kTfesc;
  } else {
    b->payload[n++] = v;
  }
  b->payload[n++] = kFend;
  b->payload[kParamLength] = static_cast<std::uint8_t>(n);
  bool start;
  {
    IrqGuard guard;
    Ref r = ptr_to_ref(b);
    bool was_empty = k->param_queue == kNoRef;
    if (was_empty) {
      k->param_queue = r;
    } else {
      Buffer* last = param_frame(k->param_queue);
      while (last->next != kNoRef) last = param_frame(last->next);
      last->next = r;
    }
    start = was_empty && k->tx_state == 0;
    if (start) {
      send(k, b->payload[k->param_index++]);
      ptt_bits = static_cast<std::uint8_t>(ptt_bits | bit_of(k));
      k->tx_state = 6;
    }
  }
  if (start) kiss_line_flush(&k->line, true);
}

bool kiss_tx_ready(KissPort* k) {
  if (k->pending_escape != 0) {
    send(k, k->pending_escape);
    k->pending_escape = 0;
    return true;
  }
  switch (k->tx_state) {
    case 1:
      if (k->crc_mode == 1) return send_probe_start(k);
      k->tx_frame_bytes = 0;
      if (k->ack_active && !k->ack_heard && k->ack_overdue >= kAckGiveUp && !line_lost(k))
        ack_fall_back(k);
      if (k->ack_active) return send_ack_start(k);
      k->tx_crc_frame = k->crc_mode != 0;
      if (k->tx_crc_frame) k->tx_crc = kKissCrcStart;
      send(k, k->tx_crc_frame ? kCmdDataCrc : kCmdData);
      k->tx_state = 2;
      return true;
    case 2: {
      std::uint16_t b = port_tx_next(k->port);
      if (b < 0x8000) {
        ++k->tx_frame_bytes;
        if (k->tx_crc_frame) k->tx_crc = kiss_crc_update(k->tx_crc, static_cast<std::uint8_t>(b));
        send_escaped(k, static_cast<std::uint8_t>(b));
        return true;
      }
      k->more_frames = b == 0x8000 ? 1 : 0;
      kiss_reckon_air(k, k->tx_frame_bytes);
      if (k->tx_ack) ack_handed(k);
      if (k->tx_crc_frame) {
        k->tx_state = 3;
        send_escaped(k, static_cast<std::uint8_t>(k->tx_crc & 0xFF));
      } else {
        send(k, kFend);
        k->tx_state = 5;
      }
      return true;
    }
    case 3:
      k->tx_state = 4;
      send_escaped(k, static_cast<std::uint8_t>(k->tx_crc >> 8));
      return true;
    case 4:
      send(k, kFend);
      k->tx_state = 5;
      k->tx_probe = 0;
      if (k->crc_mode == 1) k->crc_mode = 0;  // the offer was not taken up
      return true;
    case 5:
    case 6:
      return send_parameters_or_next(k);
    case 7:
      return send_probe_byte(k);
    case 8:
      k->tx_state = 9;
      send_escaped(k, static_cast<std::uint8_t>(k->tx_ack_id >> 8));
      return true;
    case 9:
      k->tx_state = 2;
      send_escaped(k, static_cast<std::uint8_t>(k->tx_ack_id & 0xFF));
      return true;
    default:
      return false;
  }
}

void kiss_pump(KissPort* k) {
  bool active = true;
  while (active && kiss_line_room(&k->line)) active = kiss_tx_ready(k);
  kiss_line_flush(&k->line, active);
}

void kiss_rx_byte(KissPort* k, std::uint8_t byte) {
  hold_dcd(k);
  switch (k->rx_state) {
    case 0:
      if (byte == kFend) k->rx_state = 1;
      return;
    case 1:
      if (byte == kCmdData || byte == kCmdDataCrc) {
        k->rx_count = 0;
        k->rx_crc_frame = byte == kCmdDataCrc;
        k->rx_crc = kKissCrcStart;
        k->rx_state = 2;
      } else if (k->ack_setting && (byte == kKissCmdAckData || byte == kKissCmdAckOther)) {
        k->rx_count = 0;
        k->rx_ack_id = 0;
        k->rx_state = 4;
      } else if (byte != kFend) {
        k->rx_state = 0;  // another command or TNC port: ignored
      }
      return;
    case 2:
      if (byte == kFend) {
        // The closing FEND may also open the next frame, as some TNCs send them.
        rx_end(k);
        k->rx_state = 1;
        return;
      }
      if (byte == kFesc) {
        k->rx_state = 3;
        return;
      }
      return rx_data(k, byte);
    case 3:
      if (byte != kTfend && byte != kTfesc) {
        rx_abort(k);
        if (byte == kFend) k->rx_state = 1;
        return;
      }
      k->rx_state = 2;
      return rx_data(k, byte == kTfend ? kFend : kFesc);
    case 4:
      if (byte == kFend) {
        ack_rx_end(k);
        k->rx_state = 1;
      } else if (byte == kFesc) {
        k->rx_state = 5;
      } else {
        ack_rx_byte(k, byte);
      }
      return;
    case 5:
      if (byte != kTfend && byte != kTfesc) {
        ++k->error_count;
        k->rx_state = byte == kFend ? 1 : 0;
        return;
      }
      k->rx_state = 4;
      return ack_rx_byte(k, byte == kTfend ? kFend : kFesc);
    default:
      k->rx_state = 0;
  }
}

void kiss_rx_line_error(KissPort* k) {
  hold_dcd(k);
  if (k->rx_state >= 4) {  // a damaged confirmation confirms nothing
    k->rx_state = 0;
    ++k->error_count;
    return;
  }
  rx_abort(k);
}

void kiss_tick(KissPort* k, std::uint16_t n) {
  IrqGuard guard;
  ack_expire(k);
  if (k->rx_hold == 0) return;
  k->rx_hold = k->rx_hold > n ? static_cast<std::uint16_t>(k->rx_hold - n) : 0;
  if (k->rx_hold == 0) dcd_bits = static_cast<std::uint8_t>(dcd_bits & ~bit_of(k));
}

void kiss_reckon_air(KissPort* k, std::uint16_t frame_bytes) {
  if (k->air_rate == 0) return;
  const PortBlock& p = port_table[k->port];
  std::uint16_t now = time_base;
  std::uint16_t start;
  if (reckoned_wait(k) == 0) {
    // Expected slots of the p-persistence wait: (1 - p) / p with p = (P + 1) / 256.
    unsigned slots = p.full_duplex ? 0 : (255u - p.persistence) / (p.persistence + 1u);
    start = static_cast<std::uint16_t>(now + p.txdelay + slots * p.slottime);
  } else {
    start = static_cast<std::uint16_t>(k->air_done_at - p.txtail);  // in the same key-up
  }
  // Opening flag, FCS and closing flag: 4 bytes; 8 bits each, 3 % for bit stuffing; 100 ticks
  // a second.
  std::uint32_t bits_x100 = (static_cast<std::uint32_t>(frame_bytes) + 4) * 824;
  std::uint32_t ticks = (bits_x100 + k->air_rate - 1) / k->air_rate;
  if (ticks > 30000) ticks = 30000;
  k->air_done_at = static_cast<std::uint16_t>(start + ticks + p.txtail);
  k->air_busy = 1;
}

std::uint16_t kiss_air_wait(const KissPort* k) {
  return k->ack_active ? 0 : reckoned_wait(k);
}

std::uint16_t kiss_short_frames_time(const KissPort* k) {
  if (k->air_rate == 0) return 0;
  // Two frames of a two-address header, two control bytes, FCS and flags: 2 x 20 bytes.
  const std::uint32_t bits_x100 = 2u * 20u * 824u;
  const std::uint32_t ticks = (bits_x100 + k->air_rate - 1) / k->air_rate;
  return static_cast<std::uint16_t>(ticks > 1000 ? 1000 : ticks);
}

std::uint16_t kiss_air_frame(const KissPort* k) {
  return k->ack_last;
}

bool kiss_air_unconfirmed(const KissPort* k, std::uint16_t frame) {
  std::uint16_t ahead = static_cast<std::uint16_t>(frame - k->ack_done);
  return ahead != 0 && ahead <= static_cast<std::uint16_t>(k->ack_last - k->ack_done);
}

void kiss_ack_confirmed(KissPort* k, std::uint16_t frame) {
  if (!kiss_air_unconfirmed(k, frame)) return;  // not waited for: late, or not this port's
  k->ack_done = frame;
  k->ack_heard = 1;
  if (frame == k->ack_last) k->air_busy = 0;  // the TNC has sent everything it was handed
}

const char* kiss_port_name(const KissPort* k) {
  static char names[4][6];
  char* name = names[k->com_index & 3];
  name[0] = 'C';
  name[1] = 'O';
  name[2] = 'M';
  name[3] = static_cast<char>('1' + (k->com_index & 3));
  name[4] = k->crc_mode == 2 ? '+' : '\0';
  name[5] = '\0';
  return name;
}
