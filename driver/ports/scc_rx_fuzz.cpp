// Arbitrary line levels into an SCC port on the Z8530 model: whatever the channel carries
// (noise, broken frames, endless flags, aborts), nothing may crash, and afterwards every
// Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/ports/port_fuzz_setup.h"
#include "driver/ports/scc_driver.h"
#include "platform/scc_model.h"
#include "platform/scc_model_card.h"

namespace {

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
  fuzz_start_pool(data[0]);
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
    fuzz_take_frames();
  }
  scc_model_run(&model, t + 200 * kEighthNs * 8);
  fuzz_check_pool();
  scc_stop();
  scc_card_use_model(nullptr);
  fuzz_check_drained();
  return 0;
}
