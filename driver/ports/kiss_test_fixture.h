// A KISS port on port 0 with a pool of Buffers, for the tests of the KISS driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "driver/buffers/buffers.h"
#include "driver/ports/kiss_crc.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"

using Bytes = std::vector<std::uint8_t>;

class KissFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_init(arena_, sizeof arena_));
    ASSERT_EQ(pool_carve(200), 200);
    setenv("ZIRKO_COM1", "/dev/null", 1);
    port_table_clear();
    std::string spec = "KISS1";
    ASSERT_EQ(port_attach(spec.data()), kErrNone);
    k = &kiss_ports[0];
    k->line.resource.clear();  // a line that keeps what is sent, for the test to read
    frame_arrived = 0;
  }
  void TearDown() override {
    kiss_stop(k);
    queue_purge(l2_input);
    queue_purge(discard_queue);
    std::string why;
    EXPECT_TRUE(pool_check(&why)) << why;
    EXPECT_EQ(buffer_pool.free_count, 200) << "every Buffer back in the pool";
    port_table_clear();
  }

  // Runs the transmitter until it is idle and returns what it sent.
  Bytes sent() {
    Bytes out(k->line.out, k->line.out + k->line.out_len);
    k->line.out_len = 0;
    while (kiss_tx_ready(k)) {
      out.insert(out.end(), k->line.out, k->line.out + k->line.out_len);
      k->line.out_len = 0;
    }
    return out;
  }
  void queue_frame(const Bytes& bytes) {
    Message* m = buffer_get();
    for (std::uint8_t b : bytes) message_put(m, b);
    queue_append(tx_queue[k->port], m);
  }
  void receive(const Bytes& bytes) {
    for (std::uint8_t b : bytes) kiss_rx_byte(k, b);
  }
  std::vector<Bytes> frames_received() {
    std::vector<Bytes> frames;
    for (Message* m = queue_first(l2_input); m != nullptr; m = queue_next(l2_input, m)) {
      Bytes f;
      message_rewind(m);
      while (message_remaining(m)) f.push_back(message_get(m));
      frames.push_back(f);
    }
    return frames;
  }

  static Bytes frame_of(std::size_t n, std::uint8_t first = 0x40) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
  }
  static std::uint16_t crc_of(const Bytes& data) {
    std::uint16_t crc = kKissCrcStart;
    for (std::uint8_t b : data) crc = kiss_crc_update(crc, b);
    return crc;
  }
  static Bytes escaped(const Bytes& data) {
    Bytes out;
    for (std::uint8_t b : data) {
      if (b == kFend)
        out.insert(out.end(), {kFesc, kTfend});
      else if (b == kFesc)
        out.insert(out.end(), {kFesc, kTfesc});
      else
        out.push_back(b);
    }
    return out;
  }
  // The KISS frame of `data` as it goes on the line, with or without CRC.
  static Bytes on_line(const Bytes& data, bool crc) {
    Bytes body = data;
    if (crc) {
      std::uint16_t c = crc_of(data);
      body.push_back(static_cast<std::uint8_t>(c & 0xFF));
      body.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    Bytes out{kFend, static_cast<std::uint8_t>(crc ? 0x80 : 0x00)};
    Bytes e = escaped(body);
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(kFend);
    return out;
  }
  // The CRC probe that goes before the first data frame of a port that offers CRC.
  static Bytes probe_on_line() {
    return on_line(Bytes(std::begin(kKissCrcProbe), std::end(kKissCrcProbe)), true);
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static Bytes start_parameters() {
    return {kFend, 1, 25, kFend, kFend, 2, 32, kFend, kFend, 3, 10, kFend, kFend, 5, 0, kFend};
  }

  KissPort* k = nullptr;

 private:
  alignas(4) unsigned char arena_[16 * 1024];
};
