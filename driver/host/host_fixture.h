// A whole driver below the start-up layer, set up as start-up does, and a host program that
// talks to it byte by byte: every byte written is followed by a host service call, and the
// output is read as it comes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_events.h"
#include "driver/link/link_params.h"

constexpr int kTestChannels = 10;
constexpr std::uint16_t kTestBuffers = 600;

// An address in stored form.
inline std::string address(const char* call, int ssid = 0) {
  std::string a(call);
  a.resize(6, ' ');
  a.push_back(static_cast<char>(0x60 + 2 * ssid));
  return a;
}

// A frame as a port hands it over: addresses shifted into on-air form, the last one with the
// extension bit; `dest_c` and `src_c` are the C bits (or H bits of digipeaters in `path`, given
// as stored addresses with bit 7 of the SSID byte as the H bit).
inline Message* make_frame(const std::string& dest, const std::string& src, std::uint8_t control,
                           const std::string& rest = std::string(), bool dest_c = true,
                           bool src_c = false, const std::string& path = std::string(),
                           int port = 0) {
  Message* m = buffer_get();
  m->kind = 2;
  m->flags = 4;
  m->port = static_cast<std::uint8_t>(port);
  m->link = kNoRef;
  const std::string all = dest + src + path;
  const std::size_t count = all.size() / 7;
  for (std::size_t i = 0; i < count; ++i) {
    for (int k = 0; k < 6; ++k) message_put(m, static_cast<std::uint8_t>(all[i * 7 + k] << 1));
    std::uint8_t ssid = static_cast<std::uint8_t>(all[i * 7 + 6]) & 0x7E;
    if (i >= 2) ssid |= static_cast<std::uint8_t>(all[i * 7 + 6]) & 0x80;
    if (i == 0 && dest_c) ssid |= 0x80;
    if (i == 1 && src_c) ssid |= 0x80;
    if (i + 1 == count) ssid |= 0x01;
    message_put(m, ssid);
  }
  message_put(m, control);
  for (char c : rest) message_put(m, static_cast<std::uint8_t>(c));
  message_rewind(m);
  return m;
}

// Hands a copy of a heard frame to the monitor, as the link layer does.
inline void monitor_frame(Message* m) {
  queue_append(monitor_queue, m);
  monitor_move();
}

inline void start_driver(int channels = kTestChannels, std::uint16_t buffers = kTestBuffers) {
  alignas(8) static unsigned char arena[200 * 1024];
  ASSERT_TRUE(arena_init(arena, sizeof arena));
  params_reset(channels);
  ASSERT_TRUE(link_table_alloc(channels));
  ASSERT_TRUE(host_alloc(channels));
  ASSERT_EQ(pool_carve(buffers), buffers);
  link_table_start();
  host_reset();
}

inline std::string drain_output() {
  std::string out;
  while (ring_pending(host_out_ring) != 0) {
    out.push_back(static_cast<char>(host_out_ring.data[host_out_ring.read % kRingSize]));
    ++host_out_ring.read;
  }
  return out;
}

inline void write_byte(std::uint8_t b) {
  host_in_ring.data[host_in_ring.write % kRingSize] = b;
  ++host_in_ring.write;
}

// Writes the bytes one at a time, each followed by a service call, reading the output as it
// comes; then keeps asking for output while the service still produces some.
inline std::string exchange(const std::string& in) {
  std::string out;
  for (char c : in) {
    write_byte(static_cast<std::uint8_t>(c));
    host_service();
    out += drain_output();
  }
  for (int i = 0; i < 10000; ++i) {
    const std::uint16_t read_before = host_in_ring.read;
    host_service();
    const std::string more = drain_output();
    if (more.empty() && host_in_ring.read == read_before) break;
    out += more;
  }
  return out;
}

// --- Host-mode frames -------------------------------------------------------------------------
inline std::string host_frame(int channel, int code, const std::string& data) {
  std::string f;
  f.push_back(static_cast<char>(channel));
  f.push_back(static_cast<char>(code));
  f.push_back(static_cast<char>(data.size() - 1));
  return f + data;
}
inline std::string command_frame(int channel, const std::string& line) {
  return host_frame(channel, 1, line);
}
inline std::string reply(int channel, int code, const std::string& text = std::string()) {
  std::string r;
  r.push_back(static_cast<char>(channel));
  r.push_back(static_cast<char>(code));
  if (code == 0) return r;
  return r + text + std::string(1, '\0');
}

// --- Terminal mode --------------------------------------------------------------------------
inline std::string typed_command(const std::string& line) {
  return "\x1b" + line + "\r";
}
inline std::string terminal_text(const std::string& text) {
  return "* " + text + " *\r\n";
}
inline std::string terminal_error(const std::string& text) {
  return "* " + text + " *\a\r\n";
}

// Everything still held for the host or the links goes back to the pool; afterwards the pool
// must be whole again.
inline void drain_and_check_pool() {
  queue_purge(status_queue);
  queue_purge(monitor_display_queue);
  for (int c = 1; c <= host_channel_count; ++c) queue_purge(host_queue(c));
  if (pending_monitor_info != nullptr) message_free(pending_monitor_info);
  pending_monitor_info = nullptr;
  for (int c = 1; c <= link_count; ++c) {
    LinkBlock* link = link_for_channel(c);
    queue_purge(&link->send_queue);
    queue_purge(&link->recv_queue);
  }
  for (int p = 0; p < kPortCount; ++p) {
    queue_purge(tx_queue[p]);
    if (tx_frame[p] != nullptr) message_free(tx_frame[p]);
    tx_frame[p] = nullptr;
  }
  queue_purge(l2_input);
  queue_purge(monitor_queue);
  queue_purge(discard_queue);
  queue_purge(l3_queue);
  std::string why;
  EXPECT_TRUE(pool_check(&why)) << why;
  EXPECT_EQ(buffer_pool.free_count, buffer_pool.buffer_count);
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { start_driver(); }
  void TearDown() override { drain_and_check_pool(); }

  // The switching line is echoed and not answered.
  static void to_host_mode() { ASSERT_EQ(exchange(typed_command("JHOST1")), "* JHOST1\r\n"); }
  static void set_station(const char* call) {
    std::memcpy(station_call, call, 6);
    station_call[6] = 0x60;
  }
};
