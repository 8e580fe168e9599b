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
