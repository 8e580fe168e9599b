// The byte interface of the port drivers: received bytes go into the port's rx_frame, bytes
// to send come from its tx_frame, and whole frames move to and from the Queues.
#include "driver/buffers/buffer_upcalls.h"
#include "driver/buffers/buffers.h"
#include "driver/buffers/buffers_links.h"

namespace {

// A received frame longer than this is aborted by its driver.
constexpr std::uint16_t kMaxFrame = 330;

constexpr std::uint16_t kTxMoreFrames = 0x8000;
constexpr std::uint16_t kTxNothingMore = 0x8001;

int call_port(std::uint16_t call) {
  return (call >> 8) & 0x7F;
}
std::uint8_t call_value(std::uint16_t call) {
  return static_cast<std::uint8_t>(call & 0xFF);
}
bool is_control(std::uint16_t call) {
  return (call & kPortControl) != 0;
}

void rx_abort(int port) {
  queue_append(discard_queue, rx_frame[port]);
  rx_frame[port] = nullptr;
}

void rx_complete(int port, std::uint8_t code) {
  Message* m = rx_frame[port];
  rx_frame[port] = nullptr;
  std::uint16_t check_bytes = code >> 1;
  if (m->length > 2) {
    std::uint16_t cut = check_bytes < m->length ? check_bytes : m->length;
    buffers_detail::message_truncate(m, static_cast<std::uint16_t>(m->length - cut));
  }
  m->flags = 4;
  queue_append(l2_input, m);
  ++port_counters[port].frames_received;
  port_frame_received(port);
}

}  // namespace

int port_rx_byte(std::uint16_t call) {
  int port = call_port(call);
  if (port >= kPortCount) return 0;
  if (is_control(call)) {
    if (rx_frame[port] == nullptr) return 0;
    if (call_value(call) & 1)
      rx_abort(port);
    else
      rx_complete(port, call_value(call));
    return 0;
  }
  if (rx_frame[port] == nullptr) {
    Message* m = buffer_get();
    if (m == nullptr) return 1;  // nothing to keep the frame in: the driver drops it
    m->port = static_cast<std::uint8_t>(port);
    rx_frame[port] = m;
  }
  if (!message_put(rx_frame[port], call_value(call))) {
    // The pool ran dry: a frame with a hole in it must not reach the link layer.
    rx_abort(port);
    return 1;
  }
  return rx_frame[port]->length > kMaxFrame ? 1 : 0;
}

std::uint16_t port_tx_byte(std::uint16_t call) {
  int port = call_port(call);
  if (port >= kPortCount) return kTxNothingMore;
  if (is_control(call)) {
    if ((call_value(call) & 1) == 0) {
      if (tx_frame[port] != nullptr) message_rewind(tx_frame[port]);
      return 0;
    }
    if (tx_frame[port] != nullptr) queue_append(l2_input, tx_frame[port]);
    tx_frame[port] = nullptr;
    while (Message* m = queue_first(tx_queue[port])) queue_append(l2_input, queue_unlink(m));
    return 0;
  }
  Message* m = tx_frame[port];
  if (m == nullptr) {
    m = queue_first(tx_queue[port]);
    if (m == nullptr) return kTxNothingMore;
    queue_unlink(m);
    message_rewind(m);  // a frame always goes out whole
    tx_frame[port] = m;
  }
  if (message_remaining(m)) return message_get(m);
  queue_append(l2_input, m);
  tx_frame[port] = nullptr;
  return queue_empty(tx_queue[port]) ? kTxNothingMore : kTxMoreFrames;
}
