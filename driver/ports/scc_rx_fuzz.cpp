// Arbitrary line levels into an SCC port on the Z8530 model: whatever the channel carries
// (noise, broken frames, endless flags, aborts), nothing may crash, and afterwards every
// Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"
#include "driver/ports/scc_driver.h"
#include "platform/scc_model.h"
#include "platform/scc_model_card.h"

namespace {

alignas(4) unsigned char arena[64 * 1024];
SccModel model;

// The channel as the fuzz input plays it: each byte holds a level (bit 7) for 1 to 32 eighths
// of a bit time at 1200 baud.
struct Script {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::uint64_t until;
  bool level;
};
Script script;

constexpr std::uint64_t kEighthNs = 1'000'000'000 / 1200 / 8;

void transmit(void*, std::uint64_t, bool, bool) {}

bool hear(void*, std::uint64_t t) {
  while (t >= script.until && script.at < script.size) {
    std::uint8_t b = script.data[script.at++];
    script.level = (b & 0x80) != 0;
    script.until += ((b & 0x1F) + 1) * kEighthNs;
  }
  return script.level;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  arena_init(arena, sizeof arena);
  // A small pool, so long inputs also meet the pool running dry.
  std::uint16_t buffers = static_cast<std::uint16_t>(20 + data[0]);
  if (pool_carve(buffers) != buffers) std::abort();
  port_table_clear();
  // One port channel in clock mode 4 (NRZI) or 3 (NRZ), no card timer: the tick stays out.
  std::string spec = (data[1] & 1) != 0 ? "OSCC:150:3:3" : "OSCC:150:3:4";
  if (port_attach(spec.data()) != -1) std::abort();
  std::string bauds = "1200";
  if (port_apply_baud_list(bauds.data()) != -1) std::abort();
  port_params_reset();
  port_table[0].dcd_setting = data[1] >> 2;

  const std::uint64_t t0 = 1'000'000'000;
  scc_model_init(&model, kSccLayoutOscc, t0);
  script = Script{data + 2, size - 2, 0, t0, false};
  scc_model_set_line(&model, 0, SccLine{transmit, hear, nullptr});
  scc_card_use_model(&model);
  if (scc_test() != -1 || !scc_start()) std::abort();
  std::uint64_t t = t0;
  while (script.at < script.size) {
    t += 64 * kEighthNs;
    scc_model_run(&model, t);
    queue_purge(l2_input);  // the link layer takes the frames now and then
    queue_purge(discard_queue);
  }
  scc_model_run(&model, t + 200 * kEighthNs * 8);
  std::string why;
  if (!pool_check(&why)) std::abort();
  scc_stop();
  scc_card_use_model(nullptr);
  port_rx_byte(port_call(0, 1, true));
  queue_purge(l2_input);
  queue_purge(discard_queue);
  if (buffer_pool.free_count != buffer_pool.buffer_count) std::abort();
  return 0;
}
