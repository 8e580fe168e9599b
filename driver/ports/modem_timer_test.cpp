// The modem sample timer: the divisor from the highest baud rate, each port's sample divider,
// and the driver tick and BIOS chain it drives.
#include "driver/ports/modem_timer.h"

#include <cstdlib>

#include "driver/ports/modem_test_fixture.h"
#include "driver/ports/option_number.h"

namespace {

using ModemTimer = ModemFixture;

struct RateCase {
  std::uint16_t baud[2];
  std::uint16_t divisor;
  std::uint16_t divider[2];
  std::uint16_t per_tick;
  std::uint16_t per_bios;
};

TEST_F(ModemTimer, SamplesEachPortAtItsShareOfTheFastestRate) {
  const RateCase cases[] = {
      {{4800, 1200}, 83, {1, 4}, 288, 790}, {{1200, 300}, 331, {1, 4}, 72, 198},
      {{300, 300}, 1325, {1, 1}, 18, 49},   {{2400, 4800}, 83, {2, 1}, 288, 790},
      {{300, 4800}, 83, {16, 1}, 288, 790},
  };
  for (const RateCase& c : cases) {
    reset();
    m[0].baud = c.baud[0];
    m[1].baud = c.baud[1];
    modem_rates_set();
    EXPECT_EQ(pit_divisor, c.divisor);
    EXPECT_EQ(fast_per_tick, c.per_tick);
    EXPECT_EQ(fast_per_bios, c.per_bios);
    const int interrupts = 48;
    for (int i = 0; i < interrupts; ++i) modem_timer_interrupt();
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(m[p].sample_divider, c.divider[p]);
      EXPECT_EQ(status_reads[p], interrupts / c.divider[p]) << "port " << p;
    }
  }
}

TEST_F(ModemTimer, SendsABitEveryThirdSamplePeriod) {
  m[0].baud = 1200;
  m[1].baud = 300;
  modem_rates_set();
  port_table[1].txdelay = 50;
  queue_frame(1, frame_of(17));
  // Key-up happens in the first bit step of the 300-baud port: the twelfth interrupt.
  for (int i = 0; i < 11; ++i) modem_timer_interrupt();
  EXPECT_EQ(ptt_bits, 0);
  interrupt();
  EXPECT_EQ(ptt_bits, 2);
  std::uint8_t bits_left = m[1].tx_bits_left;
  for (int i = 0; i < 11; ++i) modem_timer_interrupt();
  EXPECT_EQ(m[1].tx_bits_left, bits_left);
  modem_timer_interrupt();
  EXPECT_EQ(m[1].tx_bits_left, bits_left - 1);
}

TEST_F(ModemTimer, DrivesTheTickEveryTwentyMillisecondsAndChainsTheBiosTick) {
  m[0].baud = m[1].baud = 4800;
  modem_rates_set();
  modem_timer_interrupt();  // both countdowns start at 1
  EXPECT_EQ(time_base, 2);
  EXPECT_EQ(service_countdown, 8);
  for (int i = 0; i < 288 * 4; ++i) modem_timer_interrupt();
  EXPECT_EQ(time_base, 10);
  EXPECT_EQ(service_countdown, 10) << "the link-layer service ran after 100 ms";

  // With the BIOS tick as the time source, the chain every 790 interrupts is all that runs it.
  reset();
  m[0].baud = m[1].baud = 4800;
  modem_rates_set();
  clock_source_reset();
  modem_timer_interrupt();
  EXPECT_EQ(time_base, 5);
  for (int i = 0; i < 789; ++i) modem_timer_interrupt();
  EXPECT_EQ(time_base, 5);
  modem_timer_interrupt();
  EXPECT_EQ(time_base, 11);
}

TEST_F(ModemTimer, TimerPeriodFollowsTheDivisor) {
  EXPECT_EQ(modem_timer_period_ns(83), 69'561u);  // 14376 Hz for 4800 baud
  EXPECT_EQ(modem_timer_period_ns(1325), 1'110'476u);
}

TEST_F(ModemTimer, RefusesModemPortsOffASimulatedChannel) {
  struct LineCase {
    const char* com1;
    const char* com2;
    int error;
    const char* detail;
  };
  const LineCase cases[] = {
      {"air:/tmp/ch", "air:/tmp/ch", kErrNone, ""},
      {"/dev/ttyS0", "air:/tmp/ch", kErrSerialModem,
       "COM1: a modem port needs ZIRKO_COM1=air:PATH"},
      {"air:/tmp/ch", "pty:/tmp/p", kErrSerialModem,
       "COM2: a modem port needs ZIRKO_COM2=air:PATH"},
      {"air:/tmp/ch", "tcp:localhost:8001", kErrSerialModem,
       "COM2: a modem port needs ZIRKO_COM2=air:PATH"},
  };
  for (const LineCase& c : cases) {
    setenv("ZIRKO_COM1", c.com1, 1);
    setenv("ZIRKO_COM2", c.com2, 1);
    EXPECT_EQ(modem_check_lines(), c.error) << c.com1 << " " << c.com2;
    if (c.error != kErrNone) {
      EXPECT_STREQ(modem_problem(), c.detail);
    }
  }
  unsetenv("ZIRKO_COM1");
  unsetenv("ZIRKO_COM2");
}

}  // namespace
