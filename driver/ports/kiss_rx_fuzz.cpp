// Arbitrary byte streams into the KISS receiver of a port of the whole driver: nothing may
// crash, and afterwards every Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"

namespace {

alignas(4) unsigned char arena[64 * 1024];

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  arena_init(arena, sizeof arena);
  // A small pool, so long inputs also meet the pool running dry.
  std::uint16_t buffers = static_cast<std::uint16_t>(20 + data[0]);
  if (pool_carve(buffers) != buffers) std::abort();
  port_table_clear();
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
      queue_purge(l2_input);  // the link layer takes the frames now and then
      queue_purge(discard_queue);
    }
  }
  std::string why;
  if (!pool_check(&why)) std::abort();
  port_rx_byte(port_call(0, 1, true));
  queue_purge(l2_input);
  queue_purge(discard_queue);
  if (buffer_pool.free_count != buffer_pool.buffer_count) std::abort();
  return 0;
}
