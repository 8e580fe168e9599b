#include "driver/link/frame.h"

#include <cstring>

#include "driver/link/control_field.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/ports/port_table.h"
#include "platform/irq.h"

std::uint8_t rx_dest[kAddressSize];
std::uint8_t rx_src[kAddressSize];
std::uint8_t rx_path[kPathSize];
int rx_path_count;
std::uint8_t rx_control;
std::uint8_t rx_control_byte;
std::uint8_t rx_control_byte2;
std::uint8_t rx_pf;
std::uint8_t rx_v2;
std::uint8_t rx_command;
std::uint8_t rx_port;

std::uint8_t tx_dest[kAddressSize];
std::uint8_t tx_src[kAddressSize];
std::uint8_t tx_path[kPathSize];
std::uint8_t tx_control;
std::uint8_t tx_extended;
std::uint8_t tx_control2;
std::uint8_t rx_nr;
std::uint8_t rx_ns;
std::uint8_t rx_extended;
std::uint8_t tx_v2;
std::uint8_t tx_pf;
std::uint8_t tx_cmd;
std::uint8_t tx_port;

Queue* l3_queue;

namespace {

constexpr std::uint8_t kSsidBits = 0x1E;
constexpr int kCallChars = 6;

// Below this many free Buffers a frame is not transmitted but treated as sent.
constexpr std::uint16_t kSendThreshold = 64;

std::uint16_t remaining(const Message* m) {
  return m->position < m->length ? static_cast<std::uint16_t>(m->length - m->position) : 0;
}

// Reads one on-air address into `dst` (characters shifted back); false when it does not fit or
// a character has bit 0 set.
bool read_address(Message* m, std::uint8_t* dst) {
  if (remaining(m) < kAddressSize) return false;
  for (int i = 0; i < kCallChars; ++i) {
    std::uint8_t c = message_get(m);
    if (c & 1) return false;
    dst[i] = c >> 1;
  }
  dst[kCallChars] = message_get(m);
  return true;
}

bool write_address(Message* m, const std::uint8_t* address, std::uint8_t ssid) {
  bool ok = true;
  for (int i = 0; i < kCallChars; ++i)
    ok &= message_put(m, static_cast<std::uint8_t>(address[i] << 1));
  ok &= message_put(m, ssid);
  return ok;
}

}  // namespace

int call_equal(const std::uint8_t* a, const std::uint8_t* b) {
  if (std::memcmp(a, b, kCallChars) != 0) return 0;
  return (a[kCallChars] & kSsidBits) == (b[kCallChars] & kSsidBits) ? 1 : 0;
}

int path_count(const std::uint8_t* path) {
  int n = 0;
  while (n < kMaxDigipeaters && path[n * kAddressSize] != 0) ++n;
  return n;
}

int path_equal(const std::uint8_t* p, const std::uint8_t* q) {
  int n = path_count(p);
  if (n != path_count(q)) return 0;
  for (int i = 0; i < n; ++i) {
    if (!call_equal(p + i * kAddressSize, q + i * kAddressSize)) return 0;
  }
  return 1;
}

void address_store(std::uint8_t* dst, const std::uint8_t* src) {
  std::memmove(dst, src, kCallChars);
  dst[kCallChars] = src[kCallChars] & kSsidStoredMask;
}

void path_store(std::uint8_t* dst, const std::uint8_t* src, int count, bool reverse) {
  if (count > kMaxDigipeaters) count = kMaxDigipeaters;
  std::uint8_t copy[kPathSize];
  std::memcpy(copy, src, static_cast<std::size_t>(count) * kAddressSize);
  for (int i = 0; i < count; ++i) {
    int from = reverse ? count - 1 - i : i;
    address_store(dst + i * kAddressSize, copy + from * kAddressSize);
  }
  dst[count * kAddressSize] = 0;
}

bool is_station_address(const std::uint8_t* address) {
  return station_call[0] != ' ' && call_equal(station_call, address);
}

int frame_parse(Message* m) {
  if (m->port >= kPortCount) return 0;
  message_rewind(m);
  if (!read_address(m, rx_dest) || (rx_dest[kCallChars] & kSsidExtension)) return 0;
  if (!read_address(m, rx_src)) return 0;
  int count = 0;
  std::uint8_t last = rx_src[kCallChars];
  while (!(last & kSsidExtension)) {
    if (count == kMaxDigipeaters) return 0;
    std::uint8_t* entry = rx_path + count * kAddressSize;
    if (!read_address(m, entry)) return 0;
    last = entry[kCallChars];
    ++count;
  }
  rx_path[count * kAddressSize] = 0;
  rx_path_count = count;
  if (remaining(m) < 1) return 0;
  rx_control_byte = message_get(m);
  rx_control = rx_control_byte & static_cast<std::uint8_t>(~kPollFinal);
  rx_v2 = ((rx_dest[kCallChars] ^ rx_src[kCallChars]) & kSsidCommand) ? 1 : 0;
  rx_pf = rx_v2 ? (rx_control_byte & kPollFinal) : 0;
  rx_command = (rx_v2 && (rx_dest[kCallChars] & kSsidCommand)) ? kSsidCommand : 0;
  rx_port = m->port;
  rx_nr = static_cast<std::uint8_t>(control_nr(rx_control_byte));
  rx_ns = static_cast<std::uint8_t>(control_ns(rx_control_byte));
  rx_extended = 0;
  rx_control_byte2 = 0;
  // The reply to this frame, unless the caller loads another header.
  load_frame_reply();
  return 1;
}

void load_frame_reply() {
  address_store(tx_dest, rx_src);
  address_store(tx_src, rx_dest);
  path_store(tx_path, rx_path, rx_path_count, true);
  tx_v2 = rx_v2;
  tx_pf = rx_pf;
  tx_cmd = 0;
  tx_port = rx_port;
  tx_extended = 0;
}

bool frame_read_extended(Message* m) {
  if ((rx_control_byte & 0x03) == 0x03) return true;  // U frames keep one byte
  if (!message_remaining(m)) return false;
  rx_control_byte2 = message_get(m);
  std::uint8_t bytes[2] = {rx_control_byte, rx_control_byte2};
  ControlField c{};
  if (control_decode(bytes, 2, true, &c) != 2) return false;
  rx_extended = 1;
  rx_nr = c.nr;
  rx_ns = c.ns;
  rx_control = static_cast<std::uint8_t>(c.frame_class == kClassI ? 0 : rx_control_byte);
  rx_pf = rx_v2 && c.pf ? kPollFinal : 0;
  return true;
}

void tx_i_control(const LinkBlock* link, int ns, int nr) {
  tx_extended = link->modulus == kModulo128;
  if (!tx_extended) {
    tx_control = i_control(ns & 7, nr & 7);
    return;
  }
  tx_control = static_cast<std::uint8_t>((ns & 0x7F) << 1);
  tx_control2 = static_cast<std::uint8_t>((nr & 0x7F) << 1);
}

void tx_s_control(const LinkBlock* link, std::uint8_t kind, int nr) {
  tx_extended = link->modulus == kModulo128;
  if (!tx_extended) {
    tx_control = s_control(kind, nr & 7);
    return;
  }
  tx_control = kind;
  tx_control2 = static_cast<std::uint8_t>((nr & 0x7F) << 1);
}

Message* frame_build(LinkBlock* link, std::uint8_t flags) {
  std::uint8_t dest_ssid = tx_dest[kCallChars];
  std::uint8_t src_ssid = tx_src[kCallChars];
  if (tx_v2) {
    dest_ssid |= tx_cmd;
    src_ssid |= tx_cmd ^ kSsidCommand;
  }
  Message* m = buffer_get();
  if (!m) {
    // Treated like a frame lost on the air: a frame that waits for an answer still starts T1,
    // so the link recovers instead of waiting for ever.
    if ((flags & 1) && link) start_t1(link);
    return nullptr;
  }
  int digis = path_count(tx_path);
  if (digis == 0) src_ssid |= kSsidExtension;
  write_address(m, tx_dest, dest_ssid);
  write_address(m, tx_src, src_ssid);
  for (int i = 0; i < digis; ++i) {
    const std::uint8_t* entry = tx_path + i * kAddressSize;
    std::uint8_t ssid = entry[kCallChars];
    if (i == digis - 1) ssid |= kSsidExtension;
    write_address(m, entry, ssid);
  }
  if (tx_extended) {
    message_put(m, tx_control);
    message_put(m, static_cast<std::uint8_t>(tx_control2 | (tx_v2 && tx_pf ? 1 : 0)));
  } else {
    message_put(m, static_cast<std::uint8_t>(tx_control | (tx_v2 ? tx_pf : 0)));
  }
  m->link = link_ref(link);
  m->kind = 2;
  m->flags = flags;
  m->port = tx_port;
  return m;
}

void frame_send(Message* m) {
  if (!m) return;
  int port = m->port;
  if (port >= kPortCount) {
    // No such port: the frame counts as sent and is dropped by the receive dispatch.
    queue_append(l2_input, m);
    return;
  }
  ++port_counters[port].frames_handed;
  if (buffer_pool.free_count <= kSendThreshold) {
    queue_append(l2_input, m);
    return;
  }
  message_rewind(m);
  IrqGuard guard;
  queue_append(tx_queue[port], m);
  if (!port_in_dama(port)) {
    start_transmit(port);
  } else {
    dama_ports[port].frames_waiting = 1;
  }
}

void send_ui(const std::uint8_t* src, const std::uint8_t* dest, const std::uint8_t* path, int port,
             Message* data) {
  address_store(tx_src, src);
  address_store(tx_dest, dest);
  path_store(tx_path, path, path_count(path), false);
  tx_port = static_cast<std::uint8_t>(port);
  tx_v2 = link_params.ax25_version == 1 ? 0 : 1;
  tx_cmd = kSsidCommand;
  tx_pf = link_params.unproto_poll >= 1 ? kPollFinal : 0;
  tx_control = kCtrlUI;
  tx_extended = 0;
  Message* m = frame_build(nullptr, kTxPlain);
  if (!m) return;
  message_put(m, data->flags);
  while (message_remaining(data)) message_put(m, message_get(data));
  frame_send(m);
}

int l3_check(const LinkBlock* link, Message* m) {
  m->flags = message_remaining(m) ? message_get(m) : 0;
  m->link = link_ref(link);
  if (m->flags == kPidText) return 0;
  queue_append(l3_queue, m);
  return 1;
}
