#include "driver/ports/frame_tap.h"

#include "driver/ports/kiss_server.h"
#include "driver/ports/pcap_log.h"

namespace {

constexpr std::size_t kLongestFrame = 340;

void show(int port, const Message* m, bool sent) {
  if (!kiss_servers_running() && !pcap_log_running()) return;
  std::uint8_t frame[kLongestFrame];
  std::size_t n = message_peek(m, frame, sizeof frame);
  kiss_server_frame(port, frame, n, sent, m);
  pcap_log_frame(port, frame, n, sent);
}

}  // namespace

std::size_t message_peek(const Message* m, std::uint8_t* out, std::size_t size) {
  std::size_t n = m->length < size ? m->length : size;
  Ref r = m->chain.first;
  for (std::size_t done = 0; done < n;) {
    const Buffer* b = static_cast<const Buffer*>(ref_to_ptr(r));
    if (b == nullptr) return done;
    std::size_t run = n - done < 32 ? n - done : 32;
    for (std::size_t i = 0; i < run; ++i) out[done + i] = b->payload[i];
    done += run;
    r = b->next;
  }
  return n;
}

std::uint16_t port_tx_next(int port) {
  const Message* sending = tx_frame[port];
  std::uint16_t b = port_tx_byte(port_call(port, 0));
  if (b >= 0x8000 && sending != nullptr) show(port, sending, true);
  return b;
}

void port_rx_end(int port, std::uint8_t code) {
  const Message* heard = rx_frame[port];
  port_rx_byte(port_call(port, code, true));
  if (heard != nullptr) show(port, heard, false);
}
