// What the fuzz targets of the port receivers share: a fresh pool and port table for every
// input, the frames taken away now and then as the link layer does, and the checks at the end
// that every Queue is whole and every Buffer back in the pool. A failed check aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/ports/port_table.h"

// A pool of 20 + `size_byte` Buffers, small so that long inputs also meet it running dry, and
// an empty port table.
inline void fuzz_start_pool(std::uint8_t size_byte) {
  alignas(4) static unsigned char arena[64 * 1024];
  arena_init(arena, sizeof arena);
  const std::uint16_t buffers = static_cast<std::uint16_t>(20 + size_byte);
  if (pool_carve(buffers) != buffers) std::abort();
  port_table_clear();
}

// The link layer takes the frames now and then.
inline void fuzz_take_frames() {
  queue_purge(l2_input);
  queue_purge(discard_queue);
}

// Every Queue and Message reachable from the pool's globals is whole.
inline void fuzz_check_pool() {
  std::string why;
  if (!pool_check(&why)) std::abort();
}

// Ends the frames port 0 was receiving (and sending, with `transmitter`) and takes everything
// away: every Buffer must be back.
inline void fuzz_check_drained(bool transmitter = false) {
  port_rx_byte(port_call(0, 1, true));
  if (transmitter) port_tx_byte(port_call(0, 1, true));
  fuzz_take_frames();
  if (buffer_pool.free_count != buffer_pool.buffer_count) std::abort();
}
