// Arbitrary byte streams into the KISS receiver of a port of the whole driver: nothing may
// crash, and afterwards every Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/ports/kiss_port.h"
#include "driver/ports/port_fuzz_setup.h"
#include "driver/ports/port_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz_start_pool(data[0]);
  std::string spec = "KISS1:3F8";
  if (port_attach(spec.data()) != -1) std::abort();
  KissPort* k = &kiss_ports[0];
  k->line.resource.clear();
  k->crc_mode = data[1] & 3;
  port_table[0].dcd_setting = data[1] >> 2;

  for (std::size_t i = 2; i < size; ++i) {
    kiss_rx_byte(k, data[i]);
    if (i % 64 == 0) {
      kiss_tick(k, 1);
      fuzz_take_frames();
    }
  }
  fuzz_check_pool();
  fuzz_check_drained();
  return 0;
}
