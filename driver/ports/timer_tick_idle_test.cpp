// The ports' half of the decision whether the BIOS tick may let the driver sleep, and the
// catch-up of the ticks that passed meanwhile.
#include <gtest/gtest.h>

#include <vector>

#include "driver/ports/clock_source.h"
#include "driver/ports/kiss_test_fixture.h"
#include "driver/ports/timer_tick.h"

extern int link_services_run;

// The layers above, as a test double: what they allow.
std::uint64_t upper_allowance = 7;
std::uint64_t tick_idle_allowance() {
  return upper_allowance;
}

namespace {

class TickIdle : public KissFixture {
 public:
  // For the table of cases below.
  using KissFixture::k;
  using KissFixture::queue_frame;
  using KissFixture::receive;

 protected:
  void SetUp() override {
    KissFixture::SetUp();
    timer_tick_reset();
    clock_source_reset();
    upper_allowance = 7;
    dcd_bits = ptt_bits = 0;
  }
  void TearDown() override {
    k->line.out_len = k->line.out_sent = 0;
    k->line.room_wanted = k->line.read_paused = false;
    dcd_bits = ptt_bits = 0;
    frame_arrived = 0;
    KissFixture::TearDown();
  }
};

TEST_F(TickIdle, AQuietKissPortLetsTheLayersAboveDecideUpToASecond) {
  EXPECT_EQ(clock_idle_ticks(), 7u);
  upper_allowance = 0;
  EXPECT_EQ(clock_idle_ticks(), 0u) << "the layers above have work";
  upper_allowance = 1000;
  EXPECT_EQ(clock_idle_ticks(), 18u) << "never more than about a second";
}

// Everything a port can have under way keeps the tick at its rate.
TEST_F(TickIdle, AnythingUnderWayOnAPortKeepsTheTickRunning) {
  struct Case {
    const char* what;
    void (*make)(TickIdle* t);
  };
  const Case cases[] = {
      {"parameter frames waiting", [](TickIdle* t) { kiss_queue_parameter(t->k, 1, 25); }},
      {"a frame on the transmit queue",
       [](TickIdle* t) { t->queue_frame(KissFixture::frame_of(20)); }},
      {"a frame being sent", [](TickIdle* t) { t->k->tx_state = 2; }},
      {"another frame after this one", [](TickIdle* t) { t->k->more_frames = 1; }},
      {"an escape still to send", [](TickIdle* t) { t->k->pending_escape = kTfend; }},
      {"a frame half received",
       [](TickIdle* t) {
         t->receive({kFend, 0x00, 0x40});
       }},
      {"the receive indication held", [](TickIdle* t) { t->k->rx_hold = 3; }},
      {"a frame arrived for the link layer", [](TickIdle*) { frame_arrived = 1; }},
      {"a transmitter keyed", [](TickIdle*) { ptt_bits = 1; }},
      {"bytes not yet written to the line", [](TickIdle* t) { t->k->line.out_len = 3; }},
      {"the driver waits for room on the line", [](TickIdle* t) { t->k->line.room_wanted = true; }},
      {"reading paused for lack of buffers", [](TickIdle* t) { t->k->line.read_paused = true; }},
      {"a faster clock (a modem port)", [](TickIdle*) { offer_clock(kClockModem, 100, 2); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(clock_idle_ticks(), 7u) << "before: " << c.what;
    c.make(this);
    EXPECT_EQ(clock_idle_ticks(), 0u) << c.what;
    // Back to quiet for the next case.
    if (rx_frame[0] != nullptr) port_rx_byte(port_call(0, 1, true));  // abort it
    kiss_stop(k);
    k->line.resource.clear();
    k->rx_state = 0;
    k->rx_hold = 0;
    k->more_frames = 0;
    k->pending_escape = 0;
    queue_purge(tx_queue[0]);
    queue_purge(l2_input);
    queue_purge(discard_queue);
    k->line.out_len = k->line.out_sent = 0;
    k->line.room_wanted = k->line.read_paused = false;
    frame_arrived = 0;
    dcd_bits = ptt_bits = 0;
    clock_source_reset();
  }
  // A Buffer held anywhere (host data, a text, a frame in another layer's queue).
  Buffer* held = buffer_get();
  EXPECT_EQ(clock_idle_ticks(), 0u) << "a Buffer out of the pool";
  buffer_put(held);
  EXPECT_EQ(clock_idle_ticks(), 7u);
}

// Ticks that passed while the loop slept, run at once, leave the driver where the same ticks
// one by one would have: time_base with its 5/6 steps, the link service on the same ticks.
TEST_F(TickIdle, PassedTicksRunAtOnceAsOneByOne) {
  struct State {
    int time;
    int services;
    int countdown;
    bool operator==(const State&) const = default;
  };
  auto state = [] { return State{time_base, link_services_run, service_countdown}; };
  link_services_run = 0;
  std::vector<State> plain{state()};
  for (int i = 0; i < 60; ++i) {
    bios_user_tick();
    plain.push_back(state());
  }
  timer_tick_reset();
  link_services_run = 0;
  int done = 0;
  for (int batch : {1, 7, 3, 18, 2, 8, 1, 11, 9}) {
    bios_ticks_passed(static_cast<std::uint64_t>(batch));
    done += batch;
    State now = state();
    EXPECT_TRUE(now == plain[done])
        << "after " << done << " ticks: time " << now.time << " (not " << plain[done].time
        << "), services " << now.services << " (not " << plain[done].services << ")";
  }
  EXPECT_EQ(done, 60);
  EXPECT_EQ(time_base, 330) << "5.5 ticks per BIOS tick";
  // After a stall (a suspended machine) at most 100 are made up at once.
  timer_tick_reset();
  bios_ticks_passed(150);
  EXPECT_EQ(time_base, 550);
}

}  // namespace
