// Two modem ports, 0 on COM1 and 1 on COM2, with a pool of Buffers and a wire between them:
// each port's modem status shows the other's DTR line, so what one sends the other hears.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/modem_port.h"
#include "driver/ports/modem_timer.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/timer_tick.h"
#include "platform/port_io.h"

using Bytes = std::vector<std::uint8_t>;
using Bits = std::vector<int>;

class ModemFixture : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kBase[2] = {0x3F8, 0x2F8};

  void SetUp() override {
    ASSERT_TRUE(arena_init(arena_, sizeof arena_));
    ASSERT_EQ(pool_carve(200), 200);
    port_table_clear();
    offer_clock(kClockModem, 100, 2);
    for (int i = 0; i < 2; ++i) {
      modem_port_init(&m[i], i, false, i, kBase[i]);
      port_table[i].port_kind = kPortModem;
      port_table[i].driver_record = &m[i];
      ASSERT_TRUE(port_io_map(kBase[i], 8, wire_in, wire_out, this));
    }
    port_count = 2;
    out[0] = out[1] = 0;
    status_reads[0] = status_reads[1] = 0;
    drive_input = input_level = false;
    for (PortBlock& p : port_table) {
      p.txdelay = 2;
      p.slottime = 0;
      p.txtail = 1;
    }
    modem_rates_set();
    timer_tick_reset();
    next_random(true);
  }

  void TearDown() override {
    port_io_unmap_all();
    queue_purge(l2_input);
    queue_purge(discard_queue);
    for (int i = 0; i < 2; ++i) {
      if (rx_frame[i] != nullptr) message_free(rx_frame[i]);
      rx_frame[i] = nullptr;
      if (tx_frame[i] != nullptr) message_free(tx_frame[i]);
      tx_frame[i] = nullptr;
      queue_purge(tx_queue[i]);
    }
    std::string why;
    EXPECT_TRUE(pool_check(&why)) << why;
    port_table_clear();
  }

  // A fresh start within one test.
  void reset() {
    TearDown();
    SetUp();
  }

  int index_of(std::uint16_t address) const { return address >= kBase[0] ? 0 : 1; }

  static std::uint8_t wire_in(void* ctx, std::uint16_t address) {
    auto* f = static_cast<ModemFixture*>(ctx);
    int i = f->index_of(address);
    std::uint16_t offset = static_cast<std::uint16_t>(address - kBase[i]);
    if (offset == kComModemControl) return f->out[i];
    if (offset != kComModemStatus) return 0;
    ++f->status_reads[i];
    if (f->drive_input) return f->input_level ? kComRxMask : 0;
    return (f->out[1 - i] & kComToggle) != 0 ? kComRxMask : 0;
  }
  static void wire_out(void* ctx, std::uint16_t address, std::uint8_t value) {
    auto* f = static_cast<ModemFixture*>(ctx);
    int i = f->index_of(address);
    if (address - kBase[i] == kComModemControl) f->out[i] = value;
  }

  // One interrupt of the modem sample timer (which runs the driver tick every 20 ms).
  void interrupt() { modem_timer_interrupt(); }

  // Sets the random state so that the next random_byte() is at most the default persistence
  // of 32 (`pass`) or above it.
  static void next_random(bool pass) {
    for (unsigned s = 0; s < 0x10000; ++s) {
      random_state = static_cast<std::uint16_t>(s);
      if ((random_byte() <= 32) == pass) {
        random_state = static_cast<std::uint16_t>(s);
        return;
      }
    }
  }

  void queue_frame(int port, const Bytes& bytes) {
    Message* msg = buffer_get();
    for (std::uint8_t b : bytes) message_put(msg, b);
    queue_append(tx_queue[port], msg);
    modem_start_transmit(&m[port]);
  }

  // The frames on l2_input that port `port` received (not the ones it finished sending).
  std::vector<Bytes> received(int port) {
    std::vector<Bytes> frames;
    for (Message* q = queue_first(l2_input); q != nullptr; q = queue_next(l2_input, q)) {
      if (q->port != port || q->flags != 4) continue;
      Bytes f;
      message_rewind(q);
      while (message_remaining(q)) f.push_back(message_get(q));
      frames.push_back(f);
    }
    return frames;
  }

  // Runs the sample timer until port `port` has sent everything and released its transmitter,
  // and a little longer so that the receiver has seen the last flag.
  void run_until_sent(int port, int limit = 2'000'000) {
    int n = 0;
    while ((m[port].tx_state != kModemIdle || m[port].tx_request != 0) && n < limit) {
      interrupt();
      ++n;
    }
    ASSERT_LT(n, limit) << "the transmitter did not finish";
    for (int i = 0; i < 200; ++i) interrupt();
  }

  // Drives port `port`'s receiver directly with NRZI bits, three samples per bit, from a
  // sample phase on the bit grid.
  void feed_bits(int port, const Bits& bits) {
    drive_input = true;
    for (int bit : bits) {
      if (bit == 0) input_level = !input_level;
      for (int s = 0; s < 3; ++s) modem_sample(&m[port]);
    }
  }
  // Samples with the input left as it is.
  void feed_quiet(int port, int samples) {
    drive_input = true;
    for (int s = 0; s < samples; ++s) modem_sample(&m[port]);
  }

  // The bits port 0 sends, read back from its line level after each bit step that sends one;
  // the driver tick counts the state timers down by one every `tick_every` steps.
  Bits sent_bits(int count, int tick_every = 0) {
    Bits bits;
    std::uint8_t level = out[0] & kComToggle;
    for (int i = 0; i < 100'000 && static_cast<int>(bits.size()) < count; ++i) {
      std::uint8_t state = m[0].tx_state;
      if (tick_every != 0 && i % tick_every == tick_every - 1) modem_timer_tick(1);
      modem_bit(&m[0]);
      if (m[0].tx_state == kModemIdle) {
        if (state == kModemIdle) continue;
        break;  // released: no bit in this step
      }
      std::uint8_t now = out[0] & kComToggle;
      bits.push_back(now == level ? 1 : 0);
      level = now;
    }
    return bits;
  }

  static Bits flag() { return {0, 1, 1, 1, 1, 1, 1, 0}; }
  // The frame's bits as sent: data low bit first, then a check sequence over them (or a wrong
  // one), with a 0 stuffed after every five 1s; `extra` bits are added to the data first.
  static Bits hdlc(const Bytes& data, const Bits& extra = {}, bool good_check = true) {
    Bits raw;
    for (std::uint8_t b : data)
      for (int i = 0; i < 8; ++i) raw.push_back((b >> i) & 1);
    raw.insert(raw.end(), extra.begin(), extra.end());
    std::uint16_t crc = 0xFFFF;
    for (int bit : raw) crc = modem_crc_bit(crc, static_cast<unsigned>(bit));
    std::uint16_t fcs = static_cast<std::uint16_t>(~crc ^ (good_check ? 0 : 1));
    for (int i = 0; i < 16; ++i) raw.push_back((fcs >> i) & 1);
    Bits out;
    int ones = 0;
    for (int bit : raw) {
      out.push_back(bit);
      ones = bit != 0 ? ones + 1 : 0;
      if (ones == 5) {
        out.push_back(0);
        ones = 0;
      }
    }
    return out;
  }
  static Bytes frame_of(std::size_t n, std::uint8_t first = 0x40) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
  }

  ModemPort m[2] = {};
  std::uint8_t out[2] = {};
  int status_reads[2] = {};
  bool drive_input = false;
  bool input_level = false;

 private:
  alignas(4) unsigned char arena_[16 * 1024];
};
