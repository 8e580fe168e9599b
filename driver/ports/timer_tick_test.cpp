#include "driver/ports/timer_tick.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/ports/clock_source.h"
#include "driver/ports/port_time.h"

extern int link_services_run;

namespace {

class TimerTick : public ::testing::Test {
 protected:
  void SetUp() override {
    timer_tick_reset();
    clock_source_reset();
    link_services_run = 0;
  }
};

TEST_F(TimerTick, BiosTickAddsFiveAndSixAndServesTheLinkEveryOtherTick) {
  std::vector<int> time;
  std::vector<int> services;
  for (int i = 0; i < 6; ++i) {
    bios_user_tick();
    time.push_back(time_base);
    services.push_back(link_services_run);
  }
  EXPECT_EQ(time, (std::vector<int>{5, 11, 16, 22, 27, 33}));
  EXPECT_EQ(services, (std::vector<int>{0, 1, 1, 2, 2, 3}));
}

TEST_F(TimerTick, AFrameBringsTheServiceInEarly) {
  bios_user_tick();
  EXPECT_EQ(link_services_run, 0);
  frame_arrived = 1;
  timer_tick(1);
  EXPECT_EQ(link_services_run, 1);
  EXPECT_EQ(frame_arrived, 0);
  EXPECT_EQ(service_countdown, 10);
  for (int i = 0; i < 9; ++i) timer_tick(1);
  EXPECT_EQ(link_services_run, 1);
  timer_tick(1);
  EXPECT_EQ(link_services_run, 2);
}

TEST_F(TimerTick, BiosTickIsIdleWhenAFasterClockRuns) {
  offer_clock(kClockScc, 75, 2);
  bios_user_tick();
  EXPECT_EQ(time_base, 0);
  EXPECT_EQ(link_services_run, 0);
  offer_clock(kClockBios, 18, 6);  // a slower offer changes nothing
  EXPECT_EQ(clock_source.source_kind, kClockScc);
}

TEST_F(TimerTick, RandomByteSequence) {
  EXPECT_EQ(random_byte(), 0x81);
  EXPECT_EQ(random_state, 0x8100);
  // Next from 0x8100: bit 15 = NOT(s4 ^ s0) = 1, bits 14-9 = s13..s8 = 000001,
  // bit 8 = NOT(s14 ^ s11) = 1, bit 7 = s15 = 1, bits 6-0 = s7..s1 = 0: 0x8380, 0x80 ^ 0x83.
  EXPECT_EQ(random_byte(), 0x03);
  EXPECT_EQ(random_state, 0x8380);
}

}  // namespace
