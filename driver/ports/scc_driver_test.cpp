#include "driver/ports/scc_driver.h"

#include <gtest/gtest.h>

#include "driver/ports/scc_test_fixture.h"

extern int link_services_run;  // the test double of the link-layer service

namespace {

struct AddressCase {
  const char* spec;
  std::uint16_t ctrl[4];
  std::uint16_t data[4];
};

TEST_F(SccFixture, ChannelAddressesOfBothLayouts) {
  const AddressCase cases[] = {
      {"OSCC", {0x152, 0x150, 0x156, 0x154}, {0x153, 0x151, 0x157, 0x155}},
      {"OSCC:280", {0x282, 0x280, 0x286, 0x284}, {0x283, 0x281, 0x287, 0x285}},
      {"USCC", {0x304, 0x305, 0x306, 0x307}, {0x300, 0x301, 0x302, 0x303}},
  };
  for (const AddressCase& c : cases) {
    port_table_clear();
    std::string s = c.spec;
    ASSERT_EQ(port_attach(s.data()), kErrNone) << c.spec;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(scc_channels[i].ctrl_reg, c.ctrl[i]) << c.spec << " channel " << i;
      EXPECT_EQ(scc_channels[i].data_reg, c.data[i]) << c.spec << " channel " << i;
    }
  }
}

// A device that records every access and passes it on to the model.
struct Access {
  std::uint16_t address;
  bool write;
  std::uint8_t value;
};
std::vector<Access> accesses;
SccModel* recorded_model = nullptr;
std::uint16_t recorded_base = 0;

std::uint8_t record_in(void*, std::uint16_t a) {
  std::uint8_t v = a == 0xE4 ? 0 : scc_model_in(recorded_model, a - recorded_base);
  accesses.push_back({a, false, v});
  return v;
}
void record_out(void*, std::uint16_t a, std::uint8_t v) {
  accesses.push_back({a, true, v});
  if (a != 0xE4) scc_model_out(recorded_model, a - recorded_base, v);
}

TEST_F(SccFixture, ReadBackTestGoesThroughTheDelayPortToEachChannel) {
  std::string s = "OSCC";
  ASSERT_EQ(port_attach(s.data()), kErrNone);
  scc_model_init(&model_, kSccLayoutOscc, kStart);
  recorded_model = &model_;
  recorded_base = 0x150;
  accesses.clear();
  ASSERT_TRUE(port_io_map(0x150, 8, record_in, record_out, nullptr));
  ASSERT_TRUE(port_io_map(0xE4, 1, record_in, record_out, nullptr));
  EXPECT_EQ(scc_test(), kErrNone);
  port_io_unmap(0xE4);
  port_io_unmap(0x150);
  // Every access to the card follows a read of 0xE4.
  std::vector<Access> card;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    if (accesses[i].address == 0xE4) continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(accesses[i - 1].address, 0xE4) << "access " << i;
    EXPECT_FALSE(accesses[i - 1].write);
    card.push_back(accesses[i]);
  }
  // Channel 0 (control 0x152): pointer reset, 0x55 into register 13 and back, then 0xAA.
  const Access expected[] = {{0x152, false, 0},   {0x152, true, 13},    {0x152, true, 0x55},
                             {0x152, true, 13},   {0x152, false, 0x55}, {0x152, false, 0},
                             {0x152, true, 13},   {0x152, true, 0xAA},  {0x152, true, 13},
                             {0x152, false, 0xAA}};
  ASSERT_GE(card.size(), 40u);  // all four channels of the two chips
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(card[i].address, expected[i].address) << i;
    EXPECT_EQ(card[i].write, expected[i].write) << i;
    if (i != 0 && i != 5) {
      EXPECT_EQ(card[i].value, expected[i].value) << i;
    }
  }
  EXPECT_EQ(card[10].address, 0x150);  // then channel 1
  EXPECT_EQ(card[30].address, 0x154);  // channel 3, the timer, is tested too
}

TEST_F(SccFixture, AbsentCardFailsTheReadBackTest) {
  std::string s = "USCC";
  ASSERT_EQ(port_attach(s.data()), kErrNone);
  EXPECT_EQ(scc_test(), kErrPortNotPresent);  // ZIRKO_SCC unset: nothing behind the addresses
  setenv("ZIRKO_SCC", "air:/nonexistent/a,/nonexistent/b", 1);
  EXPECT_EQ(scc_test(), kErrPortNotPresent);  // three port channels, two paths
  setenv("ZIRKO_SCC", "serial", 1);
  EXPECT_EQ(scc_test(), kErrPortNotPresent);
  setenv("ZIRKO_SCC", "air:", 1);
  EXPECT_EQ(scc_test(), kErrPortNotPresent);
  setenv("ZIRKO_SCC", "air:/nonexistent/a", 1);
  EXPECT_EQ(scc_test(), kErrNone);  // the model answers; its channel opens at the start
  scc_card_close();
}

std::uint16_t time_constant(const SccModel& m, int channel) {
  const SccModelChannel& ch = m.chip[channel / 2].ch[channel % 2];
  return static_cast<std::uint16_t>(ch.wr[12] | ch.wr[13] << 8);
}
std::uint8_t wr(const SccModel& m, int channel, int n) {
  return m.chip[channel / 2].ch[channel % 2].wr[n];
}

TEST_F(SccFixture, ClockModesProgramTheirTimeConstantsAndClocks) {
  // Modes 1, 1, 0, 3 on a USCC; then one OSCC of mode 2 and mode 4 channels.
  attach("USCC", "1200:2400:4800");
  start();
  EXPECT_EQ(time_constant(model_, 0), 62);
  EXPECT_EQ(wr(model_, 0, 11), 0x67);
  EXPECT_EQ(time_constant(model_, 1), 30);
  EXPECT_EQ(wr(model_, 3, 11), 0x20);  // mode 3: both clocks from the modem
  EXPECT_EQ(wr(model_, 3, 10), 0x84);  // NRZ
  EXPECT_EQ(wr(model_, 0, 10), 0xA4);
  scc_key(channel(0), true);
  EXPECT_EQ(time_constant(model_, 0), 2046);
  EXPECT_EQ(wr(model_, 0, 11), 0x76);
  EXPECT_EQ(wr(model_, 0, 5), 0x6B);
  EXPECT_EQ(wr(model_, 0, 3), 0xC8);  // half duplex: receiver off while keyed
  scc_key(channel(0), false);
  EXPECT_EQ(time_constant(model_, 0), 62);
  EXPECT_EQ(wr(model_, 0, 3), 0xC9);
  scc_stop();
  port_table_clear();
  attach("OSCC:150:3:2445");
  start();
  EXPECT_EQ(time_constant(model_, 0), 76800 / 9600 - 2);
  EXPECT_EQ(wr(model_, 0, 11), 0x67);
  EXPECT_EQ(wr(model_, 1, 11), 0x66);
  scc_key(channel(1), true);
  EXPECT_EQ(wr(model_, 1, 5), 0x6B);
  EXPECT_EQ(time_constant(model_, 1), 62);  // no switch-over outside mode 1
  // The timer channel: 0xFFFE, generator on, zero-count interrupt only.
  EXPECT_EQ(time_constant(model_, 3), 0xFFFE);
  EXPECT_EQ(wr(model_, 3, 15), 0x02);
  EXPECT_EQ(wr(model_, 3, 1), 0x01);
}

TEST_F(SccFixture, UsccChannelOneIsPortAndTimer) {
  attach("USCC");
  ASSERT_EQ(clock_source.source_kind, kClockScc);
  start();
  EXPECT_EQ(channel(1).channel_index, 1);
  EXPECT_EQ(channel(1).timer_channel, 1);
  EXPECT_EQ(wr(model_, 1, 15), 0x38);  // DCD, sync/hunt and CTS
  EXPECT_EQ(wr(model_, 0, 15), 0x18);
  // 75 CTS changes a second advance time_base by 1, 1, 2 in turn: 100 ticks.
  std::uint16_t before = time_base;
  int services = link_services_run;
  run_ms(1000);
  EXPECT_EQ(static_cast<std::uint16_t>(time_base - before), 100);
  EXPECT_GE(link_services_run - services, 9);  // every 100 ms
}

TEST_F(SccFixture, OsccTimerChannelGivesTheTick) {
  attach("OSCC");
  start();
  EXPECT_EQ(scc_channels[3].timer_channel, 1);
  EXPECT_EQ(scc_channels[3].clock_mode, 0);
  std::uint16_t before = time_base;
  run_ms(3000);
  EXPECT_EQ(static_cast<std::uint16_t>(time_base - before), 300);
}

TEST_F(SccFixture, FramesCrossTheChannelBetweenTwoPorts) {
  attach("OSCC");
  tick_by_fixture();
  start();
  eager(0);
  eager(1);
  Bytes hello = frame_of(20);
  send(0, hello);
  run_until_idle(0);
  run_ms(50);
  ASSERT_EQ(frames(1, true).size(), 1u);
  EXPECT_EQ(frames(1, true)[0], hello);
  EXPECT_EQ(frames(0, false).size(), 1u);  // the sent frame, handed back as sent
  EXPECT_EQ(ptt_bits, 0);
  Bytes answer = frame_of(40, 0x10);
  send(1, answer);
  run_until_idle(1);
  run_ms(50);
  ASSERT_EQ(frames(0, true).size(), 1u);
  EXPECT_EQ(frames(0, true)[0], answer);
  EXPECT_EQ(channel(0).error_count, 0);
  EXPECT_EQ(channel(1).error_count, 0);
}

TEST_F(SccFixture, DefaultParametersOnTheCardsOwnClock) {
  // A USCC as the driver's clock, default TXDELAY, persistence, slot time and tail: the tail
  // still lets the check sequence and the closing flag out before the transmitter drops.
  attach("USCC:300:7:11");
  start();
  Bytes frame = frame_of(21);
  send(0, frame);
  run_until_idle(0);
  run_ms(50);
  ASSERT_EQ(frames(1, true).size(), 1u);
  EXPECT_EQ(frames(1, true)[0], frame);
  EXPECT_EQ(ptt_bits, 0);
}

TEST_F(SccFixture, TwoChannelsExchangeFramesOnASimulatedRadioChannel) {
  attach_on_air("OSCC:150:3:4405");
  tick_by_fixture();
  start();
  eager(0);
  eager(1);
  Bytes call = frame_of(17);
  send(0, call);
  run_until_idle(0);
  run_ms(50);
  ASSERT_EQ(frames(1, true).size(), 1u);
  EXPECT_EQ(frames(1, true)[0], call);
  Bytes answer = frame_of(60, 0x77);
  send(1, answer);
  run_until_idle(1);
  run_ms(50);
  ASSERT_EQ(frames(0, true).size(), 1u);
  EXPECT_EQ(frames(0, true)[0], answer);
}

TEST_F(SccFixture, FifteenByteFramesAreAcceptedFourteenDropped) {
  attach("OSCC");
  tick_by_fixture();
  start();
  eager(0);
  send(0, frame_of(15));
  send(0, frame_of(14));
  send(0, frame_of(16));
  run_until_idle(0);
  run_ms(50);
  std::vector<Bytes> got = frames(1, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], frame_of(15));
  EXPECT_EQ(got[1], frame_of(16));
  EXPECT_EQ(frames(2, true), got);           // the third port hears the same
  EXPECT_EQ(queue_count(discard_queue), 2);  // the 14-byte frame, once per receiving port
  EXPECT_EQ(frames(0, false).size(), 3u);
}

TEST_F(SccFixture, UnderrunMidFrameCountsOnceAndSendsTheFrameAgain) {
  attach("OSCC");
  tick_by_fixture();
  start();
  eager(0);
  Bytes frame = frame_of(30);
  send(0, frame);
  // Wait until the frame is going out, then hold the interrupt back for 40 bit times.
  for (int i = 0; i < 2000 && channel(0).tx_state != kSccSending; ++i) run_ms(1);
  ASSERT_EQ(channel(0).tx_state, kSccSending);
  run_ms(20);
  deaf_ = true;
  run_ms(40 * 1000.0 / 1200);
  deaf_ = false;
  scc_interrupt();  // the late interrupt
  run_until_idle(0);
  run_ms(50);
  EXPECT_EQ(channel(0).error_count, 1);
  std::vector<Bytes> got = frames(1, true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], frame);
  EXPECT_EQ(frames(0, false).size(), 1u);
}

// A station outside the card: raw HDLC of a frame, NRZI coded, on the channel's fourth end.
void script_frame(TestWire* wire, std::uint64_t t, const Bytes& frame, bool* level) {
  std::vector<int> bits;
  auto flags = [&](int n) {
    for (int i = 0; i < n; ++i)
      for (int b : {0, 1, 1, 1, 1, 1, 1, 0}) bits.push_back(b);
  };
  int ones = 0;
  auto data_bit = [&](int b) {
    bits.push_back(b);
    ones = b != 0 ? ones + 1 : 0;
    if (ones == 5) {
      bits.push_back(0);
      ones = 0;
    }
  };
  std::uint16_t crc = 0xFFFF;
  flags(20);
  for (std::uint8_t byte : frame) {
    for (int i = 0; i < 8; ++i) {
      int b = (byte >> i) & 1;
      bool feedback = ((crc ^ b) & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (feedback) crc ^= 0x8408;
      data_bit(b);
    }
  }
  std::uint16_t check = static_cast<std::uint16_t>(~crc);
  for (int i = 0; i < 16; ++i) data_bit((check >> i) & 1);
  flags(4);
  for (int b : bits) {
    if (b == 0) *level = !*level;
    test_wire_transmit(&wire->ends[3], t, true, *level);
    t += 1'000'000'000 / 1200;
  }
  test_wire_transmit(&wire->ends[3], t, false, *level);
}

TEST_F(SccFixture, ReceiveOverrunIsCountedAndTheFrameDropped) {
  attach("OSCC");
  tick_by_fixture();
  start();
  bool level = false;
  Bytes frame = frame_of(30);
  script_frame(&wire_, model_.now, frame, &level);
  // 20 flags, then the frame: the card is held back from the middle of it for 10 byte times.
  run_ms(20 * 8 * 1000.0 / 1200 + 10 * 8 * 1000.0 / 1200);
  deaf_ = true;
  run_ms(10 * 8 * 1000.0 / 1200);
  deaf_ = false;
  scc_interrupt();
  run_ms(300);
  EXPECT_EQ(channel(1).error_count, 1);
  EXPECT_TRUE(frames(1, true).empty());
  EXPECT_EQ(queue_count(discard_queue), 3);  // all three ports heard it and overran
  // The next frame arrives whole.
  script_frame(&wire_, model_.now, frame, &level);
  run_ms(600);
  ASSERT_EQ(frames(1, true).size(), 1u);
  EXPECT_EQ(frames(1, true)[0], frame);
  EXPECT_EQ(channel(1).error_count, 1);
}

TEST_F(SccFixture, CarrierFollowsTheOtherTransmitter) {
  attach("OSCC");
  tick_by_fixture();
  start();
  eager(0);
  port_table[0].txdelay = 50;
  send(0, frame_of(20));
  for (int i = 0; i < 2000 && channel(0).tx_state != kSccTxDelay; ++i) run_ms(1);
  run_ms(200);
  EXPECT_TRUE(scc_channel_busy(channel(1)));
  EXPECT_EQ(dcd_bits & 0x02, 0x02);
  EXPECT_EQ(ptt_bits, 0x01);
  run_until_idle(0);
  run_ms(100);
  EXPECT_FALSE(scc_channel_busy(channel(1)));
  EXPECT_EQ(dcd_bits, 0);
  // With a delay (@C 5) the carrier is the receiver leaving hunt mode, shown 5 ticks later.
  port_table[1].dcd_setting = 5;
  port_table[0].txdelay = 50;
  send(0, frame_of(20));
  for (int i = 0; i < 2000 && channel(0).tx_state != kSccTxDelay; ++i) run_ms(1);
  run_ms(100);
  EXPECT_NE(channel(1).carrier, 0);
  EXPECT_EQ(dcd_bits & 0x02, 0x02);
  run_until_idle(0);
}

}  // namespace
