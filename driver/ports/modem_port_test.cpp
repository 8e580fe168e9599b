// The bit level of the modem ports: what the transmitter puts on the line, what the receiver
// makes of it, carrier detection and keying.
#include "driver/ports/modem_port.h"

#include "driver/ports/modem_test_fixture.h"

namespace {

using ModemBits = ModemFixture;

TEST_F(ModemBits, StuffsAZeroAfterFiveOnesAndTheReceiverDropsIt) {
  port_table[0].txdelay = 0;  // the frame's bits come first
  Bytes frame = frame_of(17);
  frame[3] = 0xFF;
  frame[4] = 0x01;
  queue_frame(0, frame);
  Bits bits = sent_bits(8 * 5 + 1);
  // Bytes 0 to 2 (0x40, 0x41, 0x42) have no run of five 1s; 0xFF 0x01 goes out as five 1s, a
  // stuffed 0, three 1s and the bits of 0x01.
  Bits expected = {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bits(bits.begin() + 24, bits.end()), expected);

  // Over the wire to port 1, with TXDELAY flags, the receiver reassembles the frame whole.
  reset();
  queue_frame(0, frame);
  run_until_sent(0);
  ASSERT_EQ(received(1).size(), 1u);
  EXPECT_EQ(received(1)[0], frame);
}

TEST_F(ModemBits, SendsTxDelayFlagsFrameCheckSequenceAndTail) {
  port_table[0].txdelay = 0;
  Bytes frame = frame_of(17);
  queue_frame(0, frame);
  Bits bits = sent_bits(100000, 8);
  // Data, the check sequence, then the closing flag and tail flags until the release.
  Bits data_and_check = hdlc(frame);
  ASSERT_GE(bits.size(), data_and_check.size() + 8);
  EXPECT_EQ(Bits(bits.begin(), bits.begin() + static_cast<long>(data_and_check.size())),
            data_and_check);
  for (std::size_t i = data_and_check.size(); i + 8 <= bits.size(); i += 8)
    EXPECT_EQ(Bits(bits.begin() + static_cast<long>(i), bits.begin() + static_cast<long>(i) + 8),
              flag());
  EXPECT_EQ(m[0].tx_state, kModemIdle);
  EXPECT_EQ(out[0], kComPttOff);
  EXPECT_EQ(ptt_bits, 0);
}

struct KeyUpCase {
  std::uint8_t txdelay;
  std::uint8_t state_after;
  std::uint8_t level_changes;  // the first bit was a 0
};

TEST_F(ModemBits, TxDelayZeroSendsTheFirstDataBitInTheKeyUpStep) {
  for (KeyUpCase c : {KeyUpCase{0, kModemData, 0}, KeyUpCase{1, kModemTxDelay, 1}}) {
    reset();
    port_table[0].txdelay = c.txdelay;
    queue_frame(0, frame_of(17, 0x41));  // first bit 1: no change of level for a data bit
    modem_bit(&m[0]);
    EXPECT_EQ(m[0].tx_state, c.state_after) << "txdelay " << int(c.txdelay);
    EXPECT_EQ(out[0], kComPttOn ^ (c.level_changes ? kComToggle : 0)) << int(c.txdelay);
    EXPECT_EQ(ptt_bits, 1);
    EXPECT_EQ(m[0].tx_bits_left, 7);
  }
}

TEST_F(ModemBits, SixOnesAreAFlagAndSevenAbortTheFrame) {
  const Bytes frame = frame_of(20);
  Bits good = flag();
  Bits body = hdlc(frame);
  good.insert(good.end(), body.begin(), body.end());
  good.insert(good.end(), {0, 1, 1, 1, 1, 1, 1, 0});
  feed_bits(1, good);
  ASSERT_EQ(received(1).size(), 1u);
  EXPECT_EQ(received(1)[0], frame);

  // Seven 1s in the middle of a frame abandon it; the next flag starts afresh.
  Bits broken = flag();
  Bits half(body.begin(), body.begin() + 40);
  broken.insert(broken.end(), half.begin(), half.end());
  broken.insert(broken.end(), {0, 1, 1, 1, 1, 1, 1, 1, 0});
  broken.insert(broken.end(), body.begin(), body.end());
  Bits closing = flag();
  broken.insert(broken.end(), closing.begin(), closing.end());
  feed_bits(1, broken);
  EXPECT_EQ(received(1).size(), 1u) << "the aborted frame and the one without a flag are dropped";
  EXPECT_EQ(m[1].rx_sync, 1);
}

struct DropCase {
  const char* what;
  std::size_t length;
  Bits extra;
  bool good_check;
};

TEST_F(ModemBits, DropsFramesThatAreShortBadlyCheckedOrNotWholeBytes) {
  const DropCase cases[] = {
      {"17 bytes, good", 17, {}, true},
      {"3 bits over a whole byte count, check sequence good", 17, {1, 0, 1}, true},
      {"7 bits over", 17, {0, 0, 0, 0, 0, 0, 0}, true},
      {"16 bytes", 16, {}, true},
      {"bad check sequence", 17, {}, false},
  };
  for (const DropCase& c : cases) {
    reset();
    Bits bits = flag();
    Bits body = hdlc(frame_of(c.length - 2), c.extra, c.good_check);
    bits.insert(bits.end(), body.begin(), body.end());
    Bits closing = flag();
    bits.insert(bits.end(), closing.begin(), closing.end());
    feed_bits(1, bits);
    bool good = c.extra.empty() && c.good_check && c.length >= 17;
    EXPECT_EQ(received(1).size(), good ? 1u : 0u) << c.what;
    EXPECT_EQ(frame_arrived, good ? 1 : 0) << c.what;
  }
}

TEST_F(ModemBits, CarrierWithDcdSettingZeroFollowsTransitions) {
  feed_quiet(1, 2);
  EXPECT_EQ(m[1].carrier, 0);
  feed_bits(1, {0});  // one transition; the two samples after it are quiet
  EXPECT_EQ(m[1].carrier, 1);
  EXPECT_EQ(dcd_bits, 2);
  // The 31st 1-bit decision after the transition finds 30 ones: 4 + 30 * 3 samples after it.
  feed_quiet(1, 94 - 3);
  EXPECT_EQ(m[1].carrier, 1);
  feed_quiet(1, 1);
  EXPECT_EQ(m[1].carrier, 0);
  EXPECT_EQ(dcd_bits, 0);
  EXPECT_FALSE(modem_channel_busy(&m[1]));
}

TEST_F(ModemBits, CarrierWithDcdSettingFiveIntegratesTransitionsOnTheGrid) {
  port_table[1].dcd_setting = 5;
  feed_quiet(1, 2);  // the next sample is on the grid
  for (int i = 1; i <= 5; ++i) {
    feed_bits(1, {0});
    EXPECT_EQ(m[1].carrier, 0) << "transition " << i;
  }
  feed_bits(1, {0});
  EXPECT_EQ(m[1].carrier, 1) << "the sixth transition on the grid";
  EXPECT_TRUE(modem_channel_busy(&m[1]));
  // Transitions one sample apart are off the grid: they count the integrator down.
  feed_quiet(1, 1);
  for (int i = 0; i < 5; ++i) {
    input_level = !input_level;
    modem_sample(&m[1]);
    EXPECT_EQ(m[1].carrier, 1);
  }
  EXPECT_EQ(m[1].dcd_count, 0);
  input_level = !input_level;
  modem_sample(&m[1]);
  EXPECT_EQ(m[1].carrier, 0) << "off the grid with the integrator at 0";
}

TEST_F(ModemBits, ChannelAccessWaitsForAFreeChannelAndThePersistenceDraw) {
  queue_frame(0, frame_of(17));
  m[0].carrier = 1;
  modem_bit(&m[0]);
  EXPECT_EQ(m[0].tx_state, kModemIdle) << "a busy channel holds the request";
  m[0].carrier = 0;
  port_table[0].slottime = 3;
  modem_bit(&m[0]);
  EXPECT_EQ(m[0].tx_state, kModemWaiting);
  EXPECT_EQ(m[0].tx_timer, 3);
  modem_timer_tick(3);
  next_random(false);  // above the persistence of 32: wait another slot
  modem_bit(&m[0]);
  EXPECT_EQ(m[0].tx_state, kModemIdle);
  EXPECT_EQ(ptt_bits, 0);
  modem_bit(&m[0]);
  modem_timer_tick(3);
  next_random(true);
  modem_bit(&m[0]);
  EXPECT_EQ(m[0].tx_state, kModemTxDelay);
  EXPECT_EQ(ptt_bits, 1);
  EXPECT_EQ(m[0].tx_timer, 2) << "TXDELAY";

  // Full duplex keys up at once, carrier or not.
  reset();
  port_table[0].full_duplex = 1;
  port_table[0].slottime = 10;
  m[0].carrier = 1;
  queue_frame(0, frame_of(17));
  modem_bit(&m[0]);
  EXPECT_EQ(m[0].tx_state, kModemTxDelay);
}

TEST_F(ModemBits, FramesQueuedDuringTheTailFollowBehindTheFlag) {
  queue_frame(0, frame_of(17, 0x10));
  while (m[0].tx_state != kModemTail) interrupt();
  queue_frame(0, frame_of(30, 0x20));
  run_until_sent(0);
  ASSERT_EQ(received(1).size(), 2u);
  EXPECT_EQ(received(1)[0], frame_of(17, 0x10));
  EXPECT_EQ(received(1)[1], frame_of(30, 0x20));
}

TEST_F(ModemBits, PortInformation) {
  ModemPort lpt{};
  modem_port_init(&lpt, 3, true, 1, 0x278);
  EXPECT_STREQ(modem_info_text(&m[1], 0), "COM2");
  EXPECT_STREQ(modem_info_text(&lpt, 0), "LPT2");
  EXPECT_STREQ(modem_info_text(&lpt, 1), "MODEM");
  EXPECT_EQ(lpt.out_port, 0x278);
  EXPECT_EQ(lpt.in_port, 0x279);
  EXPECT_EQ(m[1].out_port, 0x2FC);
  EXPECT_EQ(m[1].in_port, 0x2FE);
  const long expected[7] = {0, 0, 0x278, 0, 1200, 0, 0};
  for (int item = 0; item < 7; ++item) EXPECT_EQ(modem_info(&lpt, item), expected[item]) << item;
}

}  // namespace
