#include "platform/scc_model.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/scc_model_test_wire.h"

namespace {

constexpr std::uint64_t kBitNs = 1'000'000'000 / 1200;
constexpr std::uint16_t kOsccControl[4] = {2, 0, 6, 4};

struct Received {
  std::uint8_t data;
  std::uint8_t status;
};

class SccModelTest : public testing::Test {
 protected:
  void SetUp() override { open(kSccLayoutOscc); }

  void open(SccModelLayout layout) {
    layout_ = layout;
    scc_model_init(&m_, layout, 1'000'000);
    test_wire_init(&wire_, 4);
    for (int ch = 0; ch < 2; ++ch) scc_model_set_line(&m_, ch, test_wire_line(&wire_, ch));
  }

  std::uint16_t ctrl(int ch) const {
    return layout_ == kSccLayoutOscc ? kOsccControl[ch] : static_cast<std::uint16_t>(4 + ch);
  }
  std::uint16_t data(int ch) const {
    return layout_ == kSccLayoutOscc ? static_cast<std::uint16_t>(kOsccControl[ch] + 1)
                                     : static_cast<std::uint16_t>(ch);
  }
  void wr(int ch, int n, std::uint8_t v) {
    if (n != 0) scc_model_out(&m_, ctrl(ch), static_cast<std::uint8_t>(n));
    scc_model_out(&m_, ctrl(ch), v);
  }
  std::uint8_t rr(int ch, int n) {
    if (n != 0) scc_model_out(&m_, ctrl(ch), static_cast<std::uint8_t>(n));
    return scc_model_in(&m_, ctrl(ch));
  }

  // An SDLC port at 1200 baud: receive clock from the DPLL, transmit clock from the modem.
  void program_port(int ch) {
    wr(ch, 4, 0x20);
    wr(ch, 10, 0xA4);
    wr(ch, 7, 0x7E);
    wr(ch, 3, 0xC8);
    wr(ch, 5, 0x61);
    wr(ch, 12, 62);
    wr(ch, 13, 0);
    wr(ch, 11, 0x66);
    wr(ch, 14, 0x80);
    wr(ch, 14, 0xE0);
    wr(ch, 14, 0x23);
    wr(ch, 3, 0xC9);
    wr(ch, 5, 0x69);
    wr(ch, 15, 0x18);
    wr(ch, 0, 0x10);
    wr(ch, 0, 0x10);
  }

  void run_bits(double bits) {
    scc_model_run(&m_, m_.now + static_cast<std::uint64_t>(bits * kBitNs));
  }

  // Reads what channel ch received, as a driver polling read register 0 would.
  void poll_receiver(int ch) {
    while ((rr(ch, 0) & 0x01) != 0) {
      std::uint8_t status = rr(ch, 1);
      std::uint8_t byte = scc_model_in(&m_, data(ch));
      received_.push_back({byte, status});
      if ((status & 0xA0) != 0) wr(ch, 0, 0x30);
    }
  }

  // Sends a frame from channel tx, polling the transmit buffer bit by bit; `stall_after` bytes
  // are fed and then nothing for `stall_bits` bit times (an underrun). Polls rx meanwhile.
  void send_frame(int tx, int rx, const std::vector<std::uint8_t>& frame, int stall_after = -1,
                  int stall_bits = 0) {
    wr(tx, 5, 0x6B);
    for (int i = 0; i < 24; ++i) {
      run_bits(1);
      poll_receiver(rx);
    }
    wr(tx, 0, 0x80);
    scc_model_out(&m_, data(tx), frame[0]);
    wr(tx, 0, 0xC0);
    std::size_t next = 1;
    while (next < frame.size()) {
      run_bits(1);
      poll_receiver(rx);
      if (static_cast<int>(next) == stall_after) {
        for (int i = 0; i < stall_bits; ++i) {
          run_bits(1);
          poll_receiver(rx);
          if ((rr(rx, 0) & 0x80) != 0) abort_seen_ = true;
        }
        stall_after = -1;
        return;
      }
      if ((rr(tx, 0) & 0x04) != 0) scc_model_out(&m_, data(tx), frame[next++]);
    }
    // The coming underrun sends the check sequence and a flag.
    wr(tx, 10, 0xA0);
    for (int i = 0; i < 48; ++i) {
      run_bits(1);
      poll_receiver(rx);
    }
    wr(tx, 10, 0xA4);
    wr(tx, 5, 0x69);
    for (int i = 0; i < 24; ++i) {
      run_bits(1);
      poll_receiver(rx);
    }
  }

  // Puts raw bits (oldest first) onto the wire as a fourth station, NRZI coded, keyed.
  void script_bits(const std::vector<int>& bits) {
    std::uint64_t t = m_.now;
    bool level = scripted_level_;
    for (int b : bits) {
      if (b == 0) level = !level;
      test_wire_transmit(&wire_.ends[3], t, true, level);
      t += kBitNs;
    }
    scripted_level_ = level;
    test_wire_transmit(&wire_.ends[3], t, false, level);
  }
  static void add_byte(std::vector<int>* bits, std::uint8_t byte, int* ones) {
    for (int i = 0; i < 8; ++i) add_bit(bits, (byte >> i) & 1, ones);
  }
  static void add_bit(std::vector<int>* bits, int bit, int* ones) {
    bits->push_back(bit);
    if (bit == 0) {
      *ones = 0;
    } else if (++*ones == 5) {
      bits->push_back(0);
      *ones = 0;
    }
  }
  static void add_flags(std::vector<int>* bits, int count) {
    for (int i = 0; i < count; ++i)
      for (int b : {0, 1, 1, 1, 1, 1, 1, 0}) bits->push_back(b);
  }

  SccModel m_{};
  SccModelLayout layout_ = kSccLayoutOscc;
  TestWire wire_;
  std::vector<Received> received_;
  bool scripted_level_ = false;
  bool abort_seen_ = false;
};

std::uint16_t fcs(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    for (int i = 0; i < 8; ++i) {
      bool feedback = ((crc ^ (b >> i)) & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (feedback) crc ^= 0x8408;
    }
  }
  return static_cast<std::uint16_t>(~crc);
}

struct RegisterCase {
  const char* what;
  std::vector<std::array<int, 3>> writes;  // channel, register, value
  int channel;
  int reg;
  int expected;
};

TEST_F(SccModelTest, RegistersReadAsTheDriverExpects) {
  const RegisterCase cases[] = {
      {"write register 13 reads back", {{0, 13, 0x55}}, 0, 13, 0x55},
      {"write register 13 reads back on channel 3", {{3, 13, 0xAA}}, 3, 13, 0xAA},
      {"register 12 reads back", {{1, 12, 0x3E}}, 1, 12, 0x3E},
      {"read register 9 mirrors 13", {{2, 13, 0x12}}, 2, 9, 0x12},
      {"after reset: transmit empty, hunt, underrun/EOM", {}, 0, 0, 0x54},
      {"reset transmit underrun/EOM latch clears bit 6", {{0, 0, 0xC0}}, 0, 0, 0x14},
      {"register 15 hides bits 0 and 2", {{1, 15, 0xFF}}, 1, 15, 0xFA},
      {"channel A register 2 is the vector", {{0, 2, 0x10}}, 0, 2, 0x10},
      {"channel B register 2 with nothing pending: status 011", {{1, 2, 0x10}}, 1, 2, 0x16},
      {"register 2 is shared by both channels", {{1, 2, 0x20}}, 0, 2, 0x20},
      {"channel B register 3 reads 0", {{0, 1, 0x13}, {0, 9, 0x0A}}, 1, 3, 0x00},
      {"hardware reset clears the registers", {{0, 13, 0x77}, {0, 9, 0xC0}}, 0, 13, 0x00},
      {"receiver without a frame: residue 011, all sent", {}, 0, 1, 0x07},
  };
  for (const RegisterCase& c : cases) {
    open(kSccLayoutOscc);
    for (const auto& w : c.writes) wr(w[0], w[1], static_cast<std::uint8_t>(w[2]));
    EXPECT_EQ(rr(c.channel, c.reg), c.expected) << c.what;
    // Every access ends with the pointer back at register 0.
    EXPECT_EQ(scc_model_in(&m_, ctrl(c.channel)) & 0x04, 0x04) << c.what;
  }
}

TEST_F(SccModelTest, CardLayoutsPlaceTheChannels) {
  // OSCC: channel 0 control at +2; a write there must not reach channel 1 at +0.
  wr(0, 13, 0x5A);
  EXPECT_EQ(rr(0, 13), 0x5A);
  EXPECT_EQ(rr(1, 13), 0x00);
  scc_model_out(&m_, 2, 13);
  EXPECT_EQ(scc_model_in(&m_, 2), 0x5A);
  open(kSccLayoutUscc);
  scc_model_out(&m_, 4 + 3, 13);  // channel 3 control at +7
  scc_model_out(&m_, 4 + 3, 0x33);
  EXPECT_EQ(rr(3, 13), 0x33);
  EXPECT_EQ(rr(2, 13), 0x00);
}

TEST_F(SccModelTest, FrameArrivesWithCheckBytesAndEndOfFrame) {
  program_port(0);
  program_port(1);
  std::vector<std::uint8_t> frame = {0x96, 0x70, 0x9A, 0x9A, 0x9E, 0x40, 0xE0, 0xFF,
                                     0xFF, 0x7E, 0x3F, 0x00, 0x01, 0xF8, 0x1F, 0x03};
  send_frame(0, 1, frame);
  std::uint16_t check = fcs(frame);
  ASSERT_EQ(received_.size(), frame.size() + 2);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(received_[i].data, frame[i]) << i;
    EXPECT_EQ(received_[i].status & 0xE0, 0) << i;
  }
  EXPECT_EQ(received_[frame.size()].data, check & 0xFF);
  EXPECT_EQ(received_.back().data, check >> 8);
  // End of frame, no CRC error, residue 011.
  EXPECT_EQ(received_.back().status & 0xCE, 0x86);
}

TEST_F(SccModelTest, EndOfFrameInterruptComesWithTheClosingFlag) {
  program_port(0);
  wr(0, 1, 0x02);
  wr(0, 5, 0x6B);
  run_bits(24);
  const std::uint8_t frame[] = {0x10, 0x20, 0x30, 0x40};
  wr(0, 0, 0x80);
  scc_model_out(&m_, data(0), frame[0]);
  wr(0, 0, 0xC0);
  for (std::size_t next = 1; next < sizeof frame;) {
    run_bits(1);
    if ((rr(0, 0) & 0x04) != 0) scc_model_out(&m_, data(0), frame[next++]);
  }
  while ((rr(0, 0) & 0x04) == 0) run_bits(1);  // the last byte went into the shift register
  wr(0, 10, 0xA0);
  wr(0, 0, 0x28);
  // That byte and the 16 check bits (with at most 3 inserted zeros) go out before the
  // interrupt: a transmitter released soon after it still sends the whole check sequence.
  int bits = 0;
  while ((rr(0, 3) & 0x10) == 0 && bits < 100) {
    run_bits(1);
    ++bits;
  }
  EXPECT_GE(bits, 24);
  EXPECT_LE(bits, 28);
  EXPECT_EQ(rr(0, 0) & 0x40, 0x40);  // underrun/EOM latched
}

TEST_F(SccModelTest, UnderrunAbortsTheFrameAndSetsTheLatch) {
  program_port(0);
  program_port(1);
  std::vector<std::uint8_t> frame(20, 0x55);
  send_frame(0, 1, frame, 5, 40);
  EXPECT_EQ(rr(0, 0) & 0x40, 0x40);  // underrun/EOM latched
  for (const Received& r : received_) EXPECT_EQ(r.status & 0x80, 0);
  EXPECT_TRUE(abort_seen_);
}

TEST_F(SccModelTest, UnreadFifoOverruns) {
  program_port(0);
  program_port(1);
  std::vector<std::uint8_t> frame(8, 0x11);
  wr(0, 5, 0x6B);
  run_bits(24);
  wr(0, 0, 0x80);
  scc_model_out(&m_, data(0), frame[0]);
  wr(0, 0, 0xC0);
  for (std::size_t next = 1; next < frame.size();) {
    run_bits(1);
    if ((rr(0, 0) & 0x04) != 0) scc_model_out(&m_, data(0), frame[next++]);
  }
  wr(0, 10, 0xA0);
  run_bits(48);
  // Three characters wait; the later ones overwrote the last and set the overrun.
  EXPECT_EQ(rr(1, 1) & 0x20, 0);
  scc_model_in(&m_, data(1));
  scc_model_in(&m_, data(1));
  EXPECT_EQ(rr(1, 1) & 0x20, 0x20);
}

TEST_F(SccModelTest, CheckErrorsAndResiduesAreReported) {
  program_port(1);
  // A frame of two bytes with a wrong check sequence, then one that ends 3 bits into a byte.
  std::vector<int> bits;
  int ones = 0;
  add_flags(&bits, 3);
  for (std::uint8_t b : {0x12, 0x34, 0x00, 0x00}) add_byte(&bits, b, &ones);
  add_flags(&bits, 2);
  ones = 0;
  for (std::uint8_t b : {0xAB, 0xCD}) add_byte(&bits, b, &ones);
  for (int b : {1, 0, 1}) add_bit(&bits, b, &ones);
  add_flags(&bits, 3);
  script_bits(bits);
  for (std::size_t i = 0; i < bits.size() + 8; ++i) {
    run_bits(1);
    poll_receiver(1);
  }
  ASSERT_EQ(received_.size(), 7u);
  EXPECT_EQ(received_[3].status & 0xCE, 0xC6);  // end of frame, CRC error, residue 011
  EXPECT_EQ(received_[6].status & 0x80, 0x80);
  EXPECT_NE(received_[6].status & 0x0E, 0x06);  // not on a byte boundary
  EXPECT_EQ(received_[4].data, 0xAB);
  EXPECT_EQ(received_[5].data, 0xCD);
}

TEST_F(SccModelTest, ZeroInsertionAndDeletionCarryAllOnes) {
  program_port(0);
  program_port(1);
  std::vector<std::uint8_t> frame(16, 0xFF);
  frame[7] = 0x7E;
  send_frame(0, 1, frame);
  ASSERT_EQ(received_.size(), frame.size() + 2);
  for (std::size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(received_[i].data, frame[i]) << i;
  EXPECT_EQ(received_.back().status & 0xCE, 0x86);
}

TEST_F(SccModelTest, HuntAndCarrierFollowTheChannel) {
  program_port(0);
  program_port(1);
  run_bits(40);
  EXPECT_EQ(rr(1, 0) & 0x18, 0x10);  // hunting, no carrier
  wr(0, 5, 0x6B);                    // flags go out
  run_bits(40);
  EXPECT_EQ(rr(1, 0) & 0x18, 0x08);  // flag found, carrier
  wr(0, 5, 0x69);                    // released: the channel goes quiet
  run_bits(40);
  EXPECT_EQ(rr(1, 0) & 0x18, 0x10);
}

TEST_F(SccModelTest, VectorNamesConditionAndChannel) {
  program_port(0);
  program_port(1);
  wr(0, 2, 0x00);
  wr(0, 1, 0x13);
  wr(1, 1, 0x13);
  wr(0, 9, 0x0A);
  // Channel A: a byte moves into the shift register, the buffer empties: transmit, A.
  wr(0, 5, 0x6B);
  run_bits(16);
  wr(0, 0, 0x80);
  scc_model_out(&m_, data(0), 0x7E);
  wr(0, 0, 0xC0);
  run_bits(10);
  // B's sync/hunt change is pending too, but A's transmitter comes first.
  EXPECT_EQ(rr(0, 3), 0x11);
  EXPECT_EQ(rr(1, 2), 0x08);
  EXPECT_TRUE(scc_model_interrupt_output(&m_));
  wr(0, 0, 0x28);
  EXPECT_EQ(rr(0, 3) & 0x10, 0);
  // Channel B hears the flags: its sync/hunt change is pending (external/status, B).
  EXPECT_EQ(rr(0, 3) & 0x01, 0x01);
  EXPECT_EQ(rr(1, 2), 0x02);
  wr(1, 0, 0x10);
  wr(0, 9, 0x02);  // master interrupt enable off
  EXPECT_FALSE(scc_model_interrupt_output(&m_));
}

struct CountingHandler {
  SccModel* m;
  int channel_ctrl;
  int count = 0;
};

void count_and_reset(void* ctx) {
  auto* h = static_cast<CountingHandler*>(ctx);
  ++h->count;
  scc_model_out(h->m, static_cast<std::uint16_t>(h->channel_ctrl), 0x10);
}

TEST_F(SccModelTest, TimerSourcesGive75InterruptsASecond) {
  // OSCC: the baud-rate generator of channel 3 with time constant 0xFFFE.
  CountingHandler oscc{&m_, kOsccControl[3]};
  scc_model_set_interrupt(&m_, count_and_reset, &oscc);
  wr(3, 12, 0xFE);
  wr(3, 13, 0xFF);
  wr(3, 14, 0x63);
  wr(3, 15, 0x02);
  wr(3, 1, 0x01);
  wr(2, 9, 0x0A);
  scc_model_run(&m_, m_.now + 1'000'000'000);
  EXPECT_EQ(oscc.count, 75);
  // USCC: CTS of channel 1 changes 75 times a second.
  open(kSccLayoutUscc);
  CountingHandler uscc{&m_, 4 + 1};
  scc_model_set_interrupt(&m_, count_and_reset, &uscc);
  wr(1, 15, 0x20);
  wr(1, 1, 0x01);
  wr(0, 9, 0x0A);
  std::uint64_t start = m_.now;
  scc_model_run(&m_, start + 1'000'000'000);
  EXPECT_EQ(uscc.count, 75);
  // After a stall of an hour skipped, the source goes on at its rate.
  scc_model_skip_to(&m_, m_.now + 3600ull * 1'000'000'000);
  uscc.count = 0;
  scc_model_run(&m_, m_.now + 1'000'000'000);
  EXPECT_EQ(uscc.count, 75);
}

}  // namespace
