// An SCC port and a modem port on one simulated radio channel at one baud rate hear each other:
// the chip's SDLC with NRZI and the modem driver's software HDLC speak the same bits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/ports/modem_timer.h"
#include "driver/ports/scc_test_fixture.h"

namespace {

class SccAndModem : public SccFixture {
 protected:
  void SetUp() override {
    SccFixture::SetUp();
    char dir[] = "/tmp/scc-modem-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/channel";
    setenv("ZIRKO_COM1", ("air:" + path_).c_str(), 1);
    // The modem port 0 on COM1, entered as the port table does.
    modem_port_init(&modem_record_, 0, false, 0, 0x3F8);
    modem_record_.baud = 1200;
    port_table[0].port_kind = kPortModem;
    port_table[0].driver_record = &modem_record_;
    port_count = 1;
    offer_clock(kClockModem, 100, 2);
    // The SCC port 1 on channel 0 of an OSCC, in clock mode 4, on the same channel file.
    attach("OSCC:150:3:4", "1200:1200", air_now());
    ASSERT_TRUE(air_open(&air_[0], path_.c_str()));
    scc_model_set_line(&model_, 0, SccLine{air_line_transmit, air_line_hear, &air_[0]});
    air_dir_ = dir_;  // closed by the fixture
    // The baud list wrote the port table's own modem record layout: enter the modem again.
    modem_port_init(&modem_record_, 0, false, 0, 0x3F8);
    modem_record_.baud = 1200;
    ASSERT_EQ(clock_source.source_kind, kClockModem);
    start();
    ASSERT_EQ(modem_start(), kErrNone) << modem_problem();
    modem_ = &modem_record_;
    for (int p = 0; p < 2; ++p) eager(p);
    period_ = modem_timer_period_ns(pit_divisor);
    t_ = model_.now;
    // Whether the tick counts the SCC and modem state timers down itself (once the port table
    // runs every driver's step); if not, this test does.
    timer_tick_reset();
    channel(1).tx_timer = 2;
    modem_->tx_timer = 2;
    timer_tick(1);
    tick_counts_scc_ = channel(1).tx_timer == 1;
    tick_counts_modem_ = modem_->tx_timer == 1;
    channel(1).tx_timer = 0;
    modem_->tx_timer = 0;
    timer_tick_reset();
  }
  void TearDown() override {
    modem_stop();
    unsetenv("ZIRKO_COM1");
    SccFixture::TearDown();
    modem_rates_set();  // the modem timer forgets this test's modem record
  }

  // Both drivers on the channel's clock, one modem sample period at a time.
  void run_ms(double ms) {
    std::uint64_t end = t_ + static_cast<std::uint64_t>(ms * 1'000'000);
    while (t_ < end) {
      t_ += period_;
      scc_model_run(&model_, t_);
      port_io_set_time(t_);
      std::uint16_t before = time_base;
      modem_timer_interrupt();
      int n = static_cast<std::uint16_t>(time_base - before);
      if (n != 0 && !tick_counts_scc_) scc_timer_tick(n);
      if (n != 0 && !tick_counts_modem_) modem_timer_tick(n);
    }
    port_io_set_time(0);
  }
  bool received(int port, const Bytes& frame, double limit_ms) {
    for (double t = 0; t < limit_ms; t += 10) {
      run_ms(10);
      for (const Bytes& f : frames(port, true))
        if (f == frame) return true;
    }
    return false;
  }

  std::string dir_;
  std::string path_;
  ModemPort modem_record_{};
  ModemPort* modem_ = nullptr;
  std::uint64_t period_ = 0;
  std::uint64_t t_ = 0;
  bool tick_counts_scc_ = false;
  bool tick_counts_modem_ = false;
};

TEST_F(SccAndModem, FramesPassBothWays) {
  Bytes from_scc = frame_of(24, 0x21);
  send(1, from_scc);
  EXPECT_TRUE(received(0, from_scc, 3000)) << "the modem hears the SCC";
  Bytes from_modem = frame_of(40, 0x05);
  Message* m = buffer_get();
  ASSERT_NE(m, nullptr);
  for (std::uint8_t b : from_modem) message_put(m, b);
  m->port = 0;
  m->flags = 0;
  queue_append(tx_queue[0], m);
  modem_start_transmit(modem_);
  EXPECT_TRUE(received(1, from_modem, 3000)) << "the SCC hears the modem";
}

}  // namespace
