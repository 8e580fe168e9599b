// CPU cost of two modem ports at 4800 baud on a simulated channel: one port sends frames back
// to back, the other receives them. The figure that matters is cpu_percent: the share of one
// core the modem work takes (goal: at most 1 %).
//
// BM_ModemSampleHandler runs one simulated second of timer interrupts (1193182 / 83 of them)
// per iteration, each at its own instant, as the event loop serves them in batches.
// BM_ModemOnEventLoop runs the real event loop for one second of wall time and measures the
// process's CPU time, wake-ups included.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/modem_port.h"
#include "driver/ports/modem_timer.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "platform/air_channel.h"
#include "platform/event_loop.h"
#include "platform/port_io.h"

namespace {

alignas(4) unsigned char arena[64 * 1024];
ModemPort ports[2];
std::string channel_path;

void setup() {
  arena_init(arena, sizeof arena);
  pool_carve(600);
  channel_path = "/tmp/zirko_modem_bench_" + std::to_string(getpid());
  std::remove(channel_path.c_str());
  setenv("ZIRKO_COM1", ("air:" + channel_path).c_str(), 1);
  setenv("ZIRKO_COM2", ("air:" + channel_path).c_str(), 1);
  for (int i = 0; i < kPortCount; ++i) port_table[i] = PortBlock{};
  for (int i = 0; i < 2; ++i) {
    modem_port_init(&ports[i], i, false, i, i == 0 ? 0x3F8 : 0x2F8);
    ports[i].baud = 4800;
    port_table[i].port_kind = kPortModem;
    port_table[i].driver_record = &ports[i];
    port_table[i].persistence = 255;
    port_table[i].tx_enable = 1;
  }
  port_count = 2;
  // Another clock drives the driver tick: the link layer is not part of this measurement, and
  // without the tick TXDELAY, slot and tail stay 0.
  clock_source = ClockSource{kClockScc, 75, 0};
}

void teardown() {
  modem_stop();
  std::remove(channel_path.c_str());
}

// Keeps port 0 sending (`frames` of 100 bytes queued) and hands the frames heard by port 1
// and those port 0 finished back to the pool.
void keep_busy(int frames) {
  queue_purge(l2_input);
  queue_purge(discard_queue);
  for (int n = queue_count(tx_queue[0]); n < frames; ++n) {
    Message* m = buffer_get();
    for (int i = 0; i < 100; ++i) message_put(m, static_cast<std::uint8_t>(i * 37));
    queue_append(tx_queue[0], m);
  }
  modem_start_transmit(&ports[0]);
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ModemSampleHandler(benchmark::State& state) {
  setup();
  if (!loop_init() || modem_start() != kErrNone) {
    state.SkipWithError(modem_problem());
    return;
  }
  const std::uint64_t per_second = 1193182 / pit_divisor;
  const std::uint64_t period = modem_timer_period_ns(pit_divisor);
  std::uint64_t now = air_now();
  std::int64_t frames = 0;
  double cpu = 0;
  for (auto _ : state) {
    double c0 = cpu_seconds();
    for (std::uint64_t i = 0; i < per_second; ++i) {
      if (i % 1000 == 0) keep_busy(1);
      now += period;
      port_io_set_time(now);
      modem_timer_interrupt();
    }
    cpu += cpu_seconds() - c0;
    frames += port_counters[1].frames_received;
    port_counters[1].frames_received = 0;
  }
  port_io_set_time(0);
  state.counters["cpu_percent"] = 100.0 * cpu / static_cast<double>(state.iterations());
  state.counters["frames_heard_per_s"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
  teardown();
}
BENCHMARK(BM_ModemSampleHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

void stop_loop(std::uint64_t, void*) {
  loop_stop();
}
void nothing(std::uint64_t, void*) {}

// One second of the event loop: returns the CPU share in percent.
double run_loop_second() {
  int stopper = loop_add_timer(1'000'000'000, stop_loop, nullptr);
  std::uint64_t t0 = air_now();
  double c0 = cpu_seconds();
  loop_run();
  double cpu = cpu_seconds() - c0;
  double wall = static_cast<double>(air_now() - t0) * 1e-9;
  loop_remove_timer(stopper);
  return 100.0 * cpu / wall;
}

// The floor of any 1 ms wake-up on this machine: a timer of the same loop that does nothing.
void BM_BareMillisecondTimer(benchmark::State& state) {
  if (!loop_init()) {
    state.SkipWithError("the loop does not start");
    return;
  }
  int timer = loop_add_timer(1'000'000, nothing, nullptr);
  double share = 0;
  for (auto _ : state) share += run_loop_second();
  loop_remove_timer(timer);
  state.counters["cpu_percent"] = share / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareMillisecondTimer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ModemOnEventLoop(benchmark::State& state) {
  setup();
  if (!loop_init() || modem_start() != kErrNone) {
    state.SkipWithError("the loop or the channel does not start");
    return;
  }
  double share = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    keep_busy(10);  // more than a second's worth
    share += run_loop_second();
    frames += port_counters[1].frames_received;
    port_counters[1].frames_received = 0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_percent"] = share / n;
  state.counters["frames_heard_per_s"] = static_cast<double>(frames) / n;
  teardown();
}
BENCHMARK(BM_ModemOnEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
