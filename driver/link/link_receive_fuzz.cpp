// Arbitrary frames into the receive path, with links in various states and time passing
// between them. Input: one byte of set-up, then records of [length][port and time][bytes].
// After each input every Buffer must be back in the pool.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/buffers/buffers.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_events.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"

namespace {

constexpr int kChannels = 4;
alignas(8) unsigned char arena[128 * 1024];

void set_call(std::uint8_t* dst, const char* call, int ssid) {
  std::memset(dst, ' ', 6);
  std::memcpy(dst, call, std::strlen(call));
  dst[6] = static_cast<std::uint8_t>(0x60 | (ssid << 1));
}

void start_driver(std::uint8_t setup) {
  port_table_clear();
  params_reset(kChannels);
  if (!arena_init(arena, sizeof arena) || !link_table_alloc(kChannels) || !host_alloc(kChannels))
    __builtin_trap();
  pool_carve(500);
  link_table_start();
  host_reset();
  set_call(station_call, "DL1ABC", 0);
  host_params.monitor_flags = (setup & 128) ? 15 : 0;  // the monitor filter keeps every copy
  time_base = 0;
  link_params.loopback = setup & 1;
  link_params.digipeat = (setup >> 1) & 1;
  link_params.ax25_version = (setup & 4) ? 1 : 2;
  for (int c = 1; c <= kChannels; ++c) link_reset_defaults(link_for_channel(c));
  set_call(link_for_channel(2)->own_call, "DL1ABC", 2);
  if (setup & 8) {
    // Channel 1 calls the peer, channel 3 the other channel of this driver.
    LinkBlock* one = link_for_channel(1);
    set_call(one->partner_call, "OE3XYZ", 1);
    one->maxframe = 3;
    link_connect(one);
    LinkBlock* three = link_for_channel(3);
    set_call(three->partner_call, "DL1ABC", 2);
    three->maxframe = 7;
    link_connect(three);
  }
  if (setup & 16) {
    for (int c = 1; c <= kChannels; ++c) {
      Message* m = buffer_get();
      for (int i = 0; i < 300; ++i) message_put(m, static_cast<std::uint8_t>(i));
      message_rewind(m);
      m->flags = 0xF0;
      queue_append(&link_for_channel(c)->send_queue, m);
      ++link_for_channel(c)->send_count;
    }
  }
  if (setup & 32) link_for_channel(1)->partner_call[6] &= 0x5F;  // a DAMA master
  if (setup & 64) {
    // Channel 4 calls the station address: a link of the driver with itself.
    LinkBlock* four = link_for_channel(4);
    std::memcpy(four->partner_call, station_call, kAddressSize);
    four->maxframe = 2;
    link_connect(four);
  }
  l2_service();
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void stop_driver() {
  for (int c = 1; c <= kChannels; ++c) {
    LinkBlock* link = link_for_channel(c);
    check(link->state < 16);
    check(queue_count(&link->send_queue) == link->send_count);
    check(queue_count(&link->recv_queue) == link->recv_count);
    check(queue_check(&link->send_queue) && queue_check(&link->recv_queue));
    queue_purge(&link->send_queue);
    queue_purge(&link->recv_queue);
    queue_purge(host_queue(c));
  }
  int kept = 0;
  for (int c = 1; c <= kChannels; ++c) kept += link_for_channel(c)->kept_count;
  check(queue_count(kept_queue) == kept);
  check(pool_check());
  queue_purge(l2_input);
  queue_purge(monitor_queue);
  queue_purge(discard_queue);
  queue_purge(l3_queue);
  queue_purge(kept_queue);
  queue_purge(status_queue);
  queue_purge(monitor_display_queue);
  if (pending_monitor_info) {
    message_free(pending_monitor_info);
    pending_monitor_info = nullptr;
  }
  for (int p = 0; p < kPortCount; ++p) queue_purge(tx_queue[p]);
  check(buffer_pool.free_count == buffer_pool.buffer_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  start_driver(data[0]);
  std::size_t i = 1;
  while (i + 2 <= size) {
    std::size_t length = data[i];
    std::uint8_t port_time = data[i + 1];
    i += 2;
    if (length > size - i) length = size - i;
    int port = port_time & 3;
    for (std::size_t k = 0; k < length; ++k) port_rx_byte(port_call(port, data[i + k]));
    port_rx_byte(port_call(port, 0, true));
    i += length;
    std::uint16_t ticks = static_cast<std::uint16_t>((port_time >> 2) * (port_time >> 2) * 8);
    time_base = static_cast<std::uint16_t>(time_base + ticks);
    l2_service();
  }
  for (int k = 0; k < 4; ++k) {
    time_base = static_cast<std::uint16_t>(time_base + 800);
    l2_service();
  }
  stop_driver();
  return 0;
}
