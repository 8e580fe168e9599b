// Arbitrary byte streams from a KISS server's client, split into reads at random points: nothing
// may crash, every data frame taken is a whole frame of AX.25 size queued on the port, and
// afterwards every Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/ports/kiss_server.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"

namespace {

alignas(4) unsigned char arena[64 * 1024];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  arena_init(arena, sizeof arena);
  // A small pool, so long inputs also meet the refusal threshold and a dry pool.
  std::uint16_t buffers = static_cast<std::uint16_t>(100 + data[0] * 2);
  if (pool_carve(buffers) != buffers) std::abort();
  port_table_clear();
  std::string spec = "KISS1:3F8";
  if (port_attach(spec.data()) != -1) std::abort();
  kiss_ports[0].line.resource.clear();
  KissServer* s = &kiss_servers[0];
  *s = KissServer{};
  s->port = 0;
  const int client = data[1] % kKissServerClients;

  std::size_t at = 2;
  while (at < size) {
    std::size_t run = 1 + data[at] % 97;
    if (run > size - at) run = size - at;
    kiss_server_input(s, client, data + at, run);
    at += run;
    if (queue_count(tx_queue[0]) > 8) {
      for (Message* m = queue_first(tx_queue[0]); m != nullptr; m = queue_next(tx_queue[0], m))
        if (m->length < 15 || m->length > 330 || m->port != 0 || m->kind != 2) std::abort();
      queue_purge(tx_queue[0]);
    }
  }
  const KissClientCounts& c = s->counts[client];
  if (c.frames_out != 0 || c.lost != 0) std::abort();
  std::string why;
  if (!pool_check(&why)) std::abort();
  queue_purge(tx_queue[0]);
  queue_purge(l2_input);
  if (buffer_pool.free_count != buffer_pool.buffer_count) std::abort();
  return 0;
}
