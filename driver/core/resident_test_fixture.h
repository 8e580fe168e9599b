// A driver as start-up leaves it, for the tests of the resident layer: 10 channels, 600
// Buffers, terminal mode, both rings empty, no host service running, no unload asked for, the
// BIOS tick and the clock source from their start.
#pragma once

#include <gtest/gtest.h>

#include "driver/buffers/buffers.h"
#include "driver/core/driver_options.h"
#include "driver/core/resident_entry.h"
#include "driver/host/host_interface.h"
#include "driver/link/link_block.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/port_table.h"
#include "driver/ports/timer_tick.h"

inline void start_resident_driver() {
  alignas(8) static unsigned char memory[256 * 1024];
  driver_options_reset();
  port_table_clear();
  ASSERT_TRUE(arena_init(memory, sizeof memory));
  params_reset(10);
  ASSERT_TRUE(link_table_alloc(10));
  ASSERT_TRUE(host_alloc(10));
  ASSERT_EQ(pool_carve(600), 600);
  link_table_start();
  host_reset();
  host_input_reset();
  host_in_ring = HostRing{};
  host_out_ring = HostRing{};
  service_busy = 0;
  unload_requested = false;
  timer_tick_reset();
  clock_source_reset();
}
