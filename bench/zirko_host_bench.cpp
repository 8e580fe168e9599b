// The host interface: a host-mode command frame in and its reply out, and the Message work
// every host data block and status text costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_state.h"
#include "driver/link/link_block.h"
#include "driver/link/link_receive.h"

namespace {

alignas(8) unsigned char arena[128 * 1024];

void start(bool host) {
  if (!arena_init(arena, sizeof arena)) std::abort();
  params_reset(10);
  if (!link_table_alloc(10) || !host_alloc(10) || pool_carve(600) != 600) std::abort();
  link_table_start();
  host_reset();
  host_mode = host ? 1 : 0;
}

// Writes the bytes as the entry does (one byte, one service call), reading the output as it
// comes, as a host program does.
std::size_t round_trip(const std::string& in) {
  std::size_t n = 0;
  for (char c : in) {
    host_in_ring.data[host_in_ring.write % kRingSize] = static_cast<std::uint8_t>(c);
    ++host_in_ring.write;
    host_service();
    n += ring_pending(host_out_ring);
    host_out_ring.read = host_out_ring.write;
  }
  if (ring_pending(host_in_ring) != 0) std::abort();
  return n;
}

std::string command_frame(int channel, const std::string& line) {
  std::string f{static_cast<char>(channel), 1, static_cast<char>(line.size() - 1)};
  return f + line;
}

void BM_HostCommandRoundTrip(benchmark::State& state) {
  start(true);
  const std::string query = command_frame(1, "T");
  const std::string set = command_frame(0, "@T3 12000");
  const std::string poll = command_frame(0, "G");
  for (auto _ : state) {
    benchmark::DoNotOptimize(round_trip(query));
    benchmark::DoNotOptimize(round_trip(set));
    benchmark::DoNotOptimize(round_trip(poll));
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_HostCommandRoundTrip);

void BM_TerminalCommandLine(benchmark::State& state) {
  start(false);
  const std::string line = "\x1b@T3 12000\r";
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerminalCommandLine);

void BM_MessageBuildCopyFree(benchmark::State& state) {
  start(true);
  const int bytes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Message* m = buffer_get();
    for (int i = 0; i < bytes; ++i) message_put(m, static_cast<std::uint8_t>(i));
    message_rewind(m);
    Message* copy = message_copy(m);
    benchmark::DoNotOptimize(copy->length);
    message_free(copy);
    message_free(m);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MessageBuildCopyFree)->Arg(1)->Arg(32)->Arg(256);

// The monitor path: a UI frame heard on port 0 is copied for the monitor and filtered by the
// receive dispatch, then polled by the host on channel 0 (its header as code 5, its information
// field as code 6).
Message* heard_ui_frame(int info_bytes) {
  static const char dest[] = "CQ    ";
  static const char src[] = "QX1ABC";
  Message* m = buffer_get();
  for (int i = 0; i < 6; ++i) message_put(m, static_cast<std::uint8_t>(dest[i] << 1));
  message_put(m, 0xE0);  // command: the destination's C bit
  for (int i = 0; i < 6; ++i) message_put(m, static_cast<std::uint8_t>(src[i] << 1));
  message_put(m, 0x61);  // last address
  message_put(m, 0x03);  // UI
  message_put(m, 0xF0);
  for (int i = 0; i < info_bytes; ++i) message_put(m, static_cast<std::uint8_t>('a' + i % 26));
  m->port = 0;
  m->flags = 4;  // received
  return m;
}

void BM_MonitorPath(benchmark::State& state) {
  start(true);
  round_trip(command_frame(0, "M IUSC"));
  const std::string poll = command_frame(0, "G");
  const int info_bytes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    queue_append(l2_input, heard_ui_frame(info_bytes));
    l2_receive();
    benchmark::DoNotOptimize(round_trip(poll));  // code 5: the header
    benchmark::DoNotOptimize(round_trip(poll));  // code 6: the information field
  }
  if (!queue_empty(monitor_display_queue)) std::abort();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorPath)->Arg(16)->Arg(256);

}  // namespace
