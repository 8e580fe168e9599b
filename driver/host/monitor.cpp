#include "driver/host/monitor.h"

#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/link/control_field.h"
#include "driver/link/frame.h"
#include "driver/link/link_events.h"
#include "driver/link/link_params.h"
#include "driver/link/sequence.h"

namespace {

constexpr std::uint8_t kMonitorI = 1;
constexpr std::uint8_t kMonitorUI = 2;
constexpr std::uint8_t kMonitorSU = 4;
constexpr std::uint8_t kMonitorConnected = 8;

// The frame the header text is written from: set by monitor_accepts.
Message* parsed_frame = nullptr;

// The longest header: port prefix, two callsigns, eight digipeaters, the longest control text
// (an FRMR of a modulo-128 link), the mark and the DAMA note. With its code byte, channel byte
// and NUL a monitor reply always fits the output ring whole.
constexpr int kLongestCall = 9;  // "QX1AAA-15"
constexpr int kLongestHeader = 3 + 3 + kLongestCall + 4 + kLongestCall + 4 +
                               kMaxDigipeaters * (1 + kLongestCall + 1) + 5 + 4 + 2 * 5 + 1 + 7;
static_assert(kLongestHeader + 3 <= kRingSize, "a monitor header fits the output ring");

bool is_i_frame() {
  return (rx_control & 0x01) == 0;
}
bool is_s_frame() {
  return (rx_control & 0x03) == 0x01;
}

bool type_enabled() {
  const std::uint8_t flags = host_params.monitor_flags;
  if (is_i_frame()) return (flags & kMonitorI) != 0;
  if (is_s_frame()) return (flags & kMonitorSU) != 0;
  if (rx_control == kCtrlUI) return (flags & kMonitorUI) != 0;
  return (flags & kMonitorSU) != 0;
}

bool listed(const std::uint8_t* address) {
  const std::uint8_t* list = host_params.monitor_list;
  for (int i = 0; i < kMaxDigipeaters && list[i * kAddressSize] != 0; ++i) {
    if (call_equal(address, list + i * kAddressSize) == 1) return true;
  }
  return false;
}

// The link of this station the frame being shown belongs to (either direction), or nullptr
// for a frame between other stations.
const LinkBlock* frame_link() {
  for (int c = 1; c <= link_count; ++c) {
    const LinkBlock* link = link_for_channel(c);
    if (link->state == 0 || link->port != rx_port) continue;
    const std::uint8_t* own = link_own_address(link);
    if ((call_equal(own, rx_dest) && call_equal(link->partner_call, rx_src)) ||
        (call_equal(own, rx_src) && call_equal(link->partner_call, rx_dest))) {
      return link;
    }
  }
  return nullptr;
}

// How many information bytes the FRMR being shown carries: those of the link of this station
// it belongs to, or 3 (modulo 8) for a frame between other stations.
int frmr_shown_bytes() {
  const LinkBlock* link = frame_link();
  return link != nullptr ? frmr_info_length(link) : 3;
}

// The FRMR's information bytes as hexadecimal digits. Bytes beyond them are no part of an
// FRMR and are not shown: the header stays short enough for one reply.
void put_frmr_info() {
  if (parsed_frame == nullptr) return;
  for (int n = frmr_shown_bytes(); n > 0 && message_remaining(parsed_frame); --n) {
    put_hex_byte(message_get(parsed_frame));
  }
  while (message_remaining(parsed_frame)) message_get(parsed_frame);
}

void put_unknown_control() {
  put_byte('?');
  put_hex_byte(static_cast<std::uint8_t>(rx_control | rx_pf));
  put_byte('H');
}

// With version 2.2 on, frames of a modulo-128 link show their 7-bit sequence numbers in
// decimal, N(R) and N(S) of an I frame apart by a point ("I12.34").
void put_control_extended() {
  if (is_i_frame()) {
    put_byte('I');
    put_decimal(rx_nr);
    put_byte('.');
    put_decimal(rx_ns);
    return;
  }
  constexpr const char* kSNames[] = {"RR", "RNR", "REJ", "SREJ"};
  put_text(kSNames[(rx_control >> 2) & 3]);
  put_decimal(rx_nr);
}

void put_control() {
  if (rx_extended) {
    put_control_extended();
    return;
  }
  if (is_i_frame()) {
    put_byte('I');
    put_byte(static_cast<std::uint8_t>('0' + control_nr(rx_control)));
    put_byte(static_cast<std::uint8_t>('0' + control_ns(rx_control)));
    return;
  }
  if (is_s_frame()) {
    constexpr const char* kSNames[] = {"RR", "RNR", "REJ"};
    const int type = (rx_control >> 2) & 3;
    if (type < 3) {
      put_text(kSNames[type]);
    } else if (link_params.v22) {
      put_text("SREJ");
    } else {
      put_unknown_control();
    }
    put_byte(static_cast<std::uint8_t>('0' + control_nr(rx_control)));
    return;
  }
  switch (rx_control) {
    case kCtrlUI:
      put_text("UI");
      break;
    case kCtrlDM:
      put_text("DM");
      break;
    case kCtrlSABM:
      put_text("SABM");
      break;
    case kCtrlDISC:
      put_text("DISC");
      break;
    case kCtrlUA:
      put_text("UA");
      break;
    case kCtrlFRMR:
      put_text("FRMR");
      put_frmr_info();
      break;
    case kCtrlSABME:
      if (!link_params.v22) return put_unknown_control();
      put_text("SABME");
      break;
    case kCtrlXID:
      if (!link_params.v22) return put_unknown_control();
      put_text("XID");
      break;
    default:
      put_unknown_control();
  }
}

}  // namespace

int monitor_accepts(Message* frame) {
  if (current_channel != 0 && channel_connected(current_channel) &&
      (host_params.monitor_flags & kMonitorConnected) == 0) {
    return 0;
  }
  if (frame_parse(frame) != 1) return 0;
  parsed_frame = frame;
  if (link_params.v22) {
    const LinkBlock* link = frame_link();
    if (link != nullptr && link->modulus == kModulo128) frame_read_extended(frame);
  }
  if (!type_enabled()) return 0;
  switch (host_params.monitor_list_mode) {
    case 1:
      return (listed(rx_src) || listed(rx_dest)) ? 1 : 0;
    case 2:
      return (listed(rx_src) || listed(rx_dest)) ? 0 : 1;
    default:
      return 1;
  }
}

bool monitor_frame_has_info(const Message* frame) {
  if (!is_i_frame() && rx_control != kCtrlUI) return false;
  return frame->length - frame->position > 1;
}

void put_monitor_header() {
  if (drsi_messages) {
    put_byte(static_cast<std::uint8_t>('0' + (rx_port & 7)));
    put_byte(':');
    if (drsi_emulation) put_byte(' ');
  }
  put_text("fm ");
  put_callsign(rx_src);
  put_text(" to ");
  put_callsign(rx_dest);
  put_path(rx_path, true);
  put_text(" ctl ");
  put_control();
  if (rx_v2 == 1) {
    const bool command = rx_command != 0;
    if (rx_pf != 0) {
      put_byte(command ? '+' : '-');
    } else {
      put_byte(command ? '^' : 'v');
    }
  }
  if (is_i_frame() || rx_control == kCtrlUI) {
    put_text(" pid ");
    if (parsed_frame != nullptr && message_remaining(parsed_frame)) {
      put_hex_byte(message_get(parsed_frame));
    } else {
      put_text("00");
    }
  }
  if ((rx_src[6] & kSsidDamaBit) == 0) put_text(" [DAMA]");
}

void monitor_move() {
  for (;;) {
    Message* first = queue_first(monitor_queue);
    if (first == nullptr) return;
    auto* m = static_cast<Message*>(queue_unlink(first));
    if (monitor_accepts(m) == 1) {
      queue_append(monitor_display_queue, m);
    } else {
      message_free(m);
    }
  }
}
