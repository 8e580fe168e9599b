// Arbitrary bytes into the host interface, in terminal mode and in host mode, with the mode
// switched by J HOST lines mixed into the stream; frames the driver sends come back through
// the link layer's receive path, so status texts and monitor output are exercised too.
// Nothing may crash, and once everything is drained the pool must be whole again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/buffers/buffers.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_receive.h"

namespace {

constexpr int kChannels = 4;
constexpr std::uint16_t kBuffers = 400;
alignas(8) unsigned char arena[128 * 1024];

void start() {
  if (!arena_init(arena, sizeof arena)) std::abort();
  params_reset(kChannels);
  if (!link_table_alloc(kChannels) || !host_alloc(kChannels)) std::abort();
  if (pool_carve(kBuffers) != kBuffers) std::abort();
  link_table_start();
  host_reset();
}

void give(std::uint8_t b) {
  host_in_ring.data[host_in_ring.write % kRingSize] = b;
  ++host_in_ring.write;
  host_service();
}

void take_output() {
  host_out_ring.read = host_out_ring.write;
  host_service();  // as the entry does when the host asks for output
  host_out_ring.read = host_out_ring.write;
}

void give_text(const char* text) {
  while (*text != '\0') give(static_cast<std::uint8_t>(*text++));
  take_output();
}

void switch_mode() {
  if (host_mode == 0) {
    give_text("\x1bJHOST1\r");
  } else {
    // A host that lost step first completes whatever frame was under way.
    while (frame_state != 0) give(0);
    take_output();
    give_text("\x00\x01\x07JHOST 0");
  }
}

void drain_everything() {
  queue_purge(status_queue);
  queue_purge(monitor_display_queue);
  for (int c = 1; c <= kChannels; ++c) queue_purge(host_queue(c));
  if (pending_monitor_info != nullptr) message_free(pending_monitor_info);
  pending_monitor_info = nullptr;
  for (int c = 1; c <= kChannels; ++c) {
    LinkBlock* link = link_for_channel(c);
    queue_purge(&link->send_queue);
    queue_purge(&link->recv_queue);
  }
  for (int p = 0; p < kPortCount; ++p) queue_purge(tx_queue[p]);
  queue_purge(l2_input);
  queue_purge(monitor_queue);
  queue_purge(discard_queue);
  queue_purge(l3_queue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  start();
  if (size == 0) return 0;
  // The first byte sets the scene: a station callsign (so typed and unproto data is sent),
  // host mode from the start, and how often sent frames come back through the receive path.
  const std::uint8_t scene = data[0];
  if ((scene & 1) != 0) std::memcpy(station_call, "QX0ZZZ\x60", kAddressSize);
  if ((scene & 2) != 0) switch_mode();
  const int receive_every = 1 + (scene >> 4);
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == 0xFE && i + 1 < size && data[i + 1] == 0xFE) {
      switch_mode();
      ++i;
      continue;
    }
    give(b);
    if ((i & 3) == 0) take_output();
    if (i % static_cast<std::size_t>(receive_every) == 0) l2_receive();
  }
  take_output();
  l2_receive();
  drain_everything();
  if (!pool_check() || buffer_pool.free_count != buffer_pool.buffer_count) std::abort();
  return 0;
}
