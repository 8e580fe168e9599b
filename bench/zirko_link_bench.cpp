// The link-layer service under a steady stream of in-sequence I frames from one partner,
// every fourth with P so that this side acknowledges at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/buffers/buffers.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_state.h"
#include "driver/link/link_block.h"
#include "driver/link/link_events.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"


namespace {

alignas(8) unsigned char arena[128 * 1024];

std::vector<std::uint8_t> address(const char* call, int ssid, std::uint8_t extra) {
  std::vector<std::uint8_t> a(7, ' ' << 1);
  for (std::size_t i = 0; i < std::strlen(call); ++i)
    a[i] = static_cast<std::uint8_t>(call[i] << 1);
  a[6] = static_cast<std::uint8_t>(0x60 | (ssid << 1) | extra);
  return a;
}

std::vector<std::uint8_t> peer_frame(std::uint8_t control, int info_bytes) {
  std::vector<std::uint8_t> f = address("DL1ABC", 0, 0x80);  // command
  std::vector<std::uint8_t> src = address("OE3XYZ", 1, 0x01);
  f.insert(f.end(), src.begin(), src.end());
  f.push_back(control);
  if (info_bytes > 0) {
    f.push_back(0xF0);
    for (int i = 0; i < info_bytes; ++i) f.push_back(static_cast<std::uint8_t>('a' + i % 26));
  }
  return f;
}

void receive(const std::vector<std::uint8_t>& frame) {
  for (std::uint8_t b : frame) port_rx_byte(port_call(0, b));
  port_rx_byte(port_call(0, 0, true));
}

void start_driver() {
  port_table_clear();
  params_reset(4);
  arena_init(arena, sizeof arena);
  link_table_alloc(4);
  host_alloc(4);
  pool_carve(1000);
  link_table_start();
  host_reset();
  std::memcpy(station_call, "DL1ABC\x60", 7);
  time_base = 0;
  receive(peer_frame(0x3F, 0));  // SABM with P
  l2_service();
}

void BM_InSequenceIFrames(benchmark::State& state) {
  const int info = static_cast<int>(state.range(0));
  start_driver();
  LinkBlock* link = link_for_channel(1);
  if (link->state != 4) {
    state.SkipWithError("the link did not come up");
    return;
  }
  std::vector<std::vector<std::uint8_t>> frames;
  for (int ns = 0; ns < 8; ++ns) {
    bool poll = ns % 4 == 3;
    frames.push_back(peer_frame(static_cast<std::uint8_t>(ns * 2 + (poll ? 0x10 : 0)), info));
  }
  int n = 0;
  for (auto _ : state) {
    receive(frames[link->vr]);
    time_base = static_cast<std::uint16_t>(time_base + 10);
    l2_service();
    if (++n % 64 == 0) queue_purge(host_queue(1));
  }
  queue_purge(host_queue(1));
  if (link->state != 4) state.SkipWithError("the link left the connected state");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * info);
}
BENCHMARK(BM_InSequenceIFrames)->Arg(16)->Arg(128)->Arg(256);

}  // namespace
