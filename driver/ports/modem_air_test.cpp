// Two modem ports on one simulated channel file, each through its own opening: a frame goes
// across as a driver on another machine would hear it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/ports/modem_test_fixture.h"
#include "driver/ports/option_number.h"
#include "platform/air_channel.h"
#include "platform/event_loop.h"

namespace {

class ModemAir : public ModemFixture {
 protected:
  void SetUp() override {
    ModemFixture::SetUp();
    ASSERT_TRUE(loop_init());  // the sample timer hangs on it; the loop itself does not run
    port_io_unmap_all();       // the wire of the fixture gives way to the channel
    path_ = ::testing::TempDir() + "modem_air_" + std::to_string(getpid());
    std::remove(path_.c_str());
    setenv("ZIRKO_COM1", ("air:" + path_).c_str(), 1);
    setenv("ZIRKO_COM2", ("air:" + path_).c_str(), 1);
  }
  void TearDown() override {
    modem_stop();
    unsetenv("ZIRKO_COM1");
    unsetenv("ZIRKO_COM2");
    std::remove(path_.c_str());
    ModemFixture::TearDown();
  }
  // Interrupts at the timer's own instants, as the event loop serves them.
  void run_on_air(int interrupts) {
    const std::uint64_t period = modem_timer_period_ns(pit_divisor);
    for (int i = 0; i < interrupts; ++i) {
      now_ += period;
      port_io_set_time(now_);
      interrupt();
    }
    port_io_set_time(0);
  }
  std::string path_;
  std::uint64_t now_ = air_now();
};

TEST_F(ModemAir, FrameGoesAcrossTheChannelIntact) {
  m[0].baud = m[1].baud = 4800;
  ASSERT_EQ(modem_start(), kErrNone) << modem_problem();
  EXPECT_EQ(pit_divisor, 83);
  Bytes frame = frame_of(60, 0xE0);  // wraps through 0xFF: runs of 1s to stuff
  queue_frame(0, frame);
  int n = 0;
  while ((m[0].tx_state != kModemIdle || m[0].tx_request != 0) && n++ < 100'000) run_on_air(1);
  run_on_air(500);  // the channel's delay, and the receiver's last flag
  ASSERT_EQ(received(1).size(), 1u);
  EXPECT_EQ(received(1)[0], frame);
  EXPECT_EQ(m[1].carrier, 0) << "quiet again after the transmission";
}

TEST_F(ModemAir, StartIdlesTheLinesAndStopReleasesThem) {
  m[0].baud = 300;
  m[1].baud = 1200;
  ASSERT_EQ(modem_start(), kErrNone) << modem_problem();
  EXPECT_EQ(pit_divisor, 331);
  EXPECT_EQ(port_table[0].txtail, 4) << "300 baud";
  EXPECT_EQ(port_table[1].txtail, 1);
  for (std::uint16_t base : {0x3F8, 0x2F8}) {
    EXPECT_EQ(port_in(static_cast<std::uint16_t>(base + 4)), kComPttOff);
    EXPECT_EQ(port_in(static_cast<std::uint16_t>(base + 3)), kComLineBreak);
  }
  modem_stop();
  EXPECT_EQ(port_in(0x3FC), 0xFF) << "the lines are closed";
  EXPECT_EQ(modem_timer_catch_up(air_now()), 0u) << "the 8254 is back at the BIOS rate";
}

TEST_F(ModemAir, BatchesServeEveryPeriodThatPassed) {
  m[0].baud = m[1].baud = 4800;
  ASSERT_EQ(modem_start(), kErrNone) << modem_problem();
  const std::uint64_t t0 = 1'000'000'000;
  // The instant period k of the 8254 at 1193182 Hz / 83 ends, rounded up.
  auto at = [t0](std::uint64_t k) { return t0 + (k * 83'000'000'000 + 1193181) / 1193182; };
  EXPECT_EQ(modem_timer_catch_up(t0), 0u) << "the first batch sets the start";
  EXPECT_EQ(modem_timer_catch_up(at(10) - 1), 9u);
  EXPECT_EQ(modem_timer_catch_up(at(10)), 1u);
  EXPECT_EQ(modem_timer_catch_up(at(10)), 0u);
  EXPECT_EQ(modem_timer_catch_up(at(11)), 1u);
  // A stall of 5 s: only the last 500 ms are served.
  const std::uint64_t stalled = at(11) + 5'000'000'000;
  EXPECT_EQ(modem_timer_catch_up(stalled), 7187u);
  // 90 s in batches of 1 ms, across the 83 s after which the count starts again: no period is
  // lost or served twice.
  std::uint64_t ran = 0;
  std::uint64_t t = stalled;
  for (int i = 0; i < 90'000; ++i) ran += modem_timer_catch_up(t += 1'000'000);
  auto periods = [t0](std::uint64_t u) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(u - t0) * 1193182 /
                                      83'000'000'000);
  };
  EXPECT_EQ(ran, periods(t) - periods(stalled));
}

// Another station on the channel, in a process the machine holds back: it records a frame at
// 4800 baud with its own instants, but only after the driver's clock has passed them by far.
// A station that says how far it has recorded (air_advance) is waited for and heard in full;
// one that does not say is not waited for, and its late frame is lost as it would be on a
// receiver that went on.
TEST_F(ModemAir, FrameRecordedLateByAnotherStationIsHeardWhenItSaysSo) {
  struct Case {
    bool says;
    bool heard;
  };
  for (Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.says ? "says" : "does not say");
    reset();
    m[0].baud = m[1].baud = 4800;
    ASSERT_EQ(modem_start(), kErrNone) << modem_problem();
    AirChannel station{};
    ASSERT_TRUE(air_open(&station, path_.c_str()));
    const std::uint64_t t0 = air_now();
    const std::uint64_t period = modem_timer_period_ns(pit_divisor);
    std::uint64_t now = t0;
    modem_timer_catch_up(now);
    if (c.says) air_advance(&station, t0);  // quiet up to t0
    // 50 ms pass for the driver, the station records nothing.
    std::uint64_t ran = 0;
    for (int i = 0; i < 50; ++i) ran += modem_timer_catch_up(now += 1'000'000);
    if (c.says)
      EXPECT_EQ(ran, kAirDelayNs / period) << "the driver waits for the station";
    else
      EXPECT_EQ(ran, 50'000'000 / period);
    // The station catches up: flags, the frame, flags, each bit at its own instant.
    const Bits f = flag();
    Bits bits;
    for (int i = 0; i < 12; ++i) bits.insert(bits.end(), f.begin(), f.end());
    Bytes frame = frame_of(20, 0xF0);
    Bits body = hdlc(frame);
    bits.insert(bits.end(), body.begin(), body.end());
    for (int i = 0; i < 3; ++i) bits.insert(bits.end(), f.begin(), f.end());
    const std::uint64_t bit_ns = 1'000'000'000 / 4800;
    std::uint64_t t = t0 + 1'000'000;
    bool level = false;
    air_transmit(&station, t, true, level);
    for (int bit : bits) {
      t += bit_ns;
      if (bit == 0) level = !level;
      air_transmit(&station, t, true, level);
    }
    air_transmit(&station, t += bit_ns, false, level);
    if (c.says) air_advance(&station, t);
    while (now < t + 50'000'000) modem_timer_catch_up(now += 1'000'000);
    air_close(&station);
    if (c.heard) {
      ASSERT_EQ(received(1).size(), 1u);
      EXPECT_EQ(received(1)[0], frame);
    } else {
      EXPECT_EQ(received(1).size(), 0u);
    }
    modem_stop();
  }
}

// A station that stays behind for longer than the channel waits (a stopped process) holds the
// driver back no more than that.
TEST_F(ModemAir, StationFarBehindIsNotWaitedForLong) {
  m[0].baud = m[1].baud = 4800;
  ASSERT_EQ(modem_start(), kErrNone) << modem_problem();
  AirChannel station{};
  ASSERT_TRUE(air_open(&station, path_.c_str()));
  const std::uint64_t t0 = air_now();
  const std::uint64_t period = modem_timer_period_ns(pit_divisor);
  modem_timer_catch_up(t0);
  air_advance(&station, t0);
  EXPECT_EQ(modem_timer_catch_up(t0 + kAirWaitNs), kAirDelayNs / period);
  const std::uint64_t later = t0 + kAirWaitNs + 10'000'000;
  EXPECT_EQ(modem_timer_catch_up(later), (later - t0) / period - kAirDelayNs / period);
  air_close(&station);
}

TEST_F(ModemAir, StartRefusesALineThatDoesNotOpen) {
  setenv("ZIRKO_COM2", "air:/nonexistent-dir/channel", 1);
  EXPECT_EQ(modem_start(), kErrPortNotPresent);
  EXPECT_STREQ(modem_problem(),
               "COM2: the channel /nonexistent-dir/channel does not open: No such file or "
               "directory");
  // Nothing is left open: COM1's addresses are free again.
  EXPECT_EQ(port_in(0x3FC), 0xFF);
}

}  // namespace
