// An SCC card attached from a -P text, on the Z8530 model, with a pool of Buffers, for the
// tests of the SCC driver. The model's channels share an in-memory radio channel, and the test
// runs the model's time itself; the card's interrupt goes to the driver unless the test holds
// it back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/buffers/buffers.h"
#include "driver/ports/clock_source.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/scc_driver.h"
#include "driver/ports/timer_tick.h"
#include "platform/air_channel.h"
#include "platform/port_io.h"
#include "platform/scc_model.h"
#include "platform/scc_model_card.h"
#include "platform/scc_model_test_wire.h"

using Bytes = std::vector<std::uint8_t>;

class SccFixture : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kStart = 1'000'000'000;

  void SetUp() override {
    ASSERT_TRUE(arena_init(arena_, sizeof arena_));
    ASSERT_EQ(pool_carve(kBuffers), kBuffers);
    unsetenv("ZIRKO_SCC");
    port_table_clear();
    timer_tick_reset();
    frame_arrived = 0;
  }
  void TearDown() override {
    scc_stop();
    close_air();
    scc_card_use_model(nullptr);
    queue_purge(l2_input);
    queue_purge(discard_queue);
    for (int p = 0; p < kPortCount; ++p) queue_purge(tx_queue[p]);
    std::string why;
    EXPECT_TRUE(pool_check(&why)) << why;
    port_table_clear();
  }

  // Attaches the card of `spec` (the text behind -P) with the model behind its addresses;
  // every channel hears the same in-memory radio channel.
  void attach(const char* spec, const char* bauds = "", std::uint64_t t0 = kStart) {
    std::string s = spec;
    ASSERT_EQ(port_attach(s.data()), kErrNone);
    std::string b = bauds;
    ASSERT_EQ(port_apply_baud_list(b.data()), kErrNone);
    port_params_reset();
    scc_model_init(&model_, scc_card.type == kSccUscc ? kSccLayoutUscc : kSccLayoutOscc, t0);
    test_wire_init(&wire_, 4);
    for (int ch = 0; ch < 4; ++ch) scc_model_set_line(&model_, ch, test_wire_line(&wire_, ch));
    scc_card_use_model(&model_);
  }
  // As attach, but the port channels 0 and 1 send and hear on a simulated radio channel file
  // (platform/air_channel.h), in the model's time.
  void attach_on_air(const char* spec) {
    // The channel's clock is the monotonic clock: the model starts from now.
    attach(spec, "", air_now());
    char dir[] = "/tmp/scc-air-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    air_dir_ = dir;
    std::string path = air_dir_ + "/channel";
    for (int ch = 0; ch < 2; ++ch) {
      ASSERT_TRUE(air_open(&air_[ch], path.c_str()));
      scc_model_set_line(&model_, ch, SccLine{air_line_transmit, air_line_hear, &air_[ch]});
    }
  }
  static void air_line_transmit(void* ctx, std::uint64_t t, bool keyed, bool level) {
    air_transmit(static_cast<AirChannel*>(ctx), t, keyed, level);
  }
  static bool air_line_hear(void* ctx, std::uint64_t t) {
    return air_hear(static_cast<AirChannel*>(ctx), t);
  }
  void close_air() {
    if (air_dir_.empty()) return;
    for (AirChannel& a : air_) air_close(&a);
    std::string path = air_dir_ + "/channel";
    unlink(path.c_str());
    rmdir(air_dir_.c_str());
    air_dir_.clear();
  }

  // The read-back test and the start, as start-up runs them.
  void start() {
    ASSERT_EQ(scc_test(), kErrNone);
    ASSERT_TRUE(scc_start());
    scc_model_set_interrupt(&model_, deliver, this);
  }
  // Quick channel access for the tests: every slot taken, short TXDELAY.
  void eager(int port) {
    port_table[port].persistence = 255;
    port_table[port].slottime = 1;
    port_table[port].txdelay = 3;
  }

  static void deliver(void* ctx) {
    auto* f = static_cast<SccFixture*>(ctx);
    if (!f->deaf_) scc_interrupt();
  }

  // The channel-access tests keep the tick in their own hands: the BIOS tick is the clock
  // source, and the fixture runs the SCC step of the tick every 10 ms of model time.
  void tick_by_fixture() {
    clock_source_reset();
    fixture_ticks_ = true;
    next_tick_ = model_.now + kTickNs;
  }
  void run_ms(double ms) {
    std::uint64_t end = model_.now + static_cast<std::uint64_t>(ms * 1'000'000);
    while (fixture_ticks_ && next_tick_ <= end) {
      scc_model_run(&model_, next_tick_);
      next_tick_ += kTickNs;
      scc_timer_tick(1);
    }
    scc_model_run(&model_, end);
  }
  // Runs until the port's transmitter is idle again (at most `limit_ms`).
  void run_until_idle(int port, double limit_ms = 5000) {
    for (double t = 0; t < limit_ms; t += 1) {
      run_ms(1);
      if (channel(port).tx_state == kSccIdle && queue_empty(tx_queue[port]) &&
          tx_frame[port] == nullptr)
        return;
    }
    ADD_FAILURE() << "port " << port << " still transmitting";
  }

  SccChannel& channel(int port) {
    return *static_cast<SccChannel*>(port_table[port].driver_record);
  }

  void send(int port, const Bytes& bytes) {
    Message* m = buffer_get();
    ASSERT_NE(m, nullptr);
    for (std::uint8_t b : bytes) ASSERT_TRUE(message_put(m, b));
    m->port = static_cast<std::uint8_t>(port);
    m->flags = 0;
    queue_append(tx_queue[port], m);
    scc_start_transmit(channel(port));
  }

  // Frames on l2_input: received ones (flags 4) of a port, or the port's sent ones.
  std::vector<Bytes> frames(int port, bool received) {
    std::vector<Bytes> out;
    for (Message* m = queue_first(l2_input); m != nullptr; m = queue_next(l2_input, m)) {
      if (m->port != port || (m->flags == 4) != received) continue;
      Bytes f;
      message_rewind(m);
      while (message_remaining(m)) f.push_back(message_get(m));
      out.push_back(f);
    }
    return out;
  }

  static Bytes frame_of(std::size_t n, std::uint8_t first = 0x40) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + 3 * i);
    return v;
  }

  static constexpr std::uint16_t kBuffers = 400;
  alignas(8) std::uint8_t arena_[64 * 1024];
  SccModel model_{};
  TestWire wire_;
  bool deaf_ = false;
  AirChannel air_[2]{};
  std::string air_dir_;
  bool fixture_ticks_ = false;
  std::uint64_t next_tick_ = 0;
  static constexpr std::uint64_t kTickNs = 10'000'000;
};
