// Two modem ports on one simulated channel file, each through its own opening: a frame goes
// across as a driver on another machine would hear it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/ports/modem_test_fixture.h"
#include "driver/ports/option_number.h"
#include "platform/air_channel.h"

namespace {

class ModemAir : public ModemFixture {
 protected:
  void SetUp() override {
    ModemFixture::SetUp();
    port_io_unmap_all();  // the wire of the fixture gives way to the channel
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
