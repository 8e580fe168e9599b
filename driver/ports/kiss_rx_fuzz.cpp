// Arbitrary byte streams into the KISS receiver of a port of the whole driver: nothing may
// crash, and afterwards every Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/ports/kiss_port.h"
#include "driver/ports/port_fuzz_setup.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz_start_pool(data[0]);
  std::string spec = "KISS1:3F8";
  if (port_attach(spec.data()) != -1) std::abort();
  KissPort* k = &kiss_ports[0];
  k->line.resource.clear();
  k->crc_mode = data[1] & 3;
  // With ACKMODE the frames 1 to 3 wait for their confirmation, one falling due after another.
  const std::uint8_t ack = (data[1] >> 2) & 1;
  k->ack_setting = k->ack_active = ack;
  k->ack_heard = k->ack_overdue = 0;
  k->ack_done = 0;
  k->ack_last = ack ? 3 : 0;
  for (std::uint16_t n = 1; n <= 3; ++n)
    k->ack_due[n] = static_cast<std::uint16_t>(time_base + 100 * n);
  port_table[0].dcd_setting = data[1] >> 3;

  for (std::size_t i = 2; i < size; ++i) {
    kiss_rx_byte(k, data[i]);
    if (i % 64 == 0) {
      time_base = static_cast<std::uint16_t>(time_base + 50);
      kiss_tick(k, 1);
      fuzz_take_frames();
    }
  }
  // Confirmed or overdue, the frames on the air never pass the last one handed over.
  if (static_cast<std::uint16_t>(k->ack_last - k->ack_done) > 3) std::abort();
  fuzz_check_pool();
  fuzz_check_drained();
  return 0;
}
