// ACKMODE on a KISS port: numbered data frames, the TNC's confirmations, the hold they give the
// link layer, and the fall back to plain frames when a TNC confirms nothing.
#include <string>
#include <vector>

#include "driver/ports/air_time.h"
#include "driver/ports/kiss_test_fixture.h"

extern std::vector<std::string> port_log_lines;

namespace {

class KissAckmodeTest : public KissFixture {
 protected:
  void SetUp() override {
    KissFixture::SetUp();
    port_log_lines.clear();
    setenv("ZIRKO_COM1_ACKMODE", "on", 1);
    unsetenv("ZIRKO_COM1_CRC");
    unsetenv("ZIRKO_COM1_AIRRATE");
    time_base = 1000;
  }
  void TearDown() override {
    unsetenv("ZIRKO_COM1_ACKMODE");
    unsetenv("ZIRKO_COM1_CRC");
    KissFixture::TearDown();
  }

  // The port started with ACKMODE as set, its parameter frames already sent, the next frame
  // numbered `first` + 1.
  void start(std::uint16_t first = 0) {
    kiss_start(k);
    sent();
    k->ack_last = k->ack_done = first;
  }
  // One frame handed to the TNC; what went on the line.
  Bytes send_frame(const Bytes& data) {
    queue_frame(data);
    start_transmit(0);
    Bytes out = sent();
    queue_purge(l2_input);
    return out;
  }
  static Bytes number(std::uint16_t id) {
    return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF)};
  }
  // An ACKMODE data frame as it goes on the line.
  static Bytes ack_on_line(std::uint16_t id, const Bytes& data) {
    return cat({{kFend, kKissCmdAckData}, escaped(cat({number(id), data})), {kFend}});
  }
  // A confirmation as the TNC sends it.
  static Bytes confirmation(std::uint16_t id, std::uint8_t command = kKissCmdAckData) {
    return cat({{kFend, command}, escaped(number(id)), {kFend}});
  }
};

TEST_F(KissAckmodeTest, TheSettingDecidesAndExcludesTheCrcOffer) {
  struct Case {
    const char* resource;
    const char* ackmode;  // ZIRKO_COM1_ACKMODE, nullptr: unset
    const char* crc;      // ZIRKO_COM1_CRC, nullptr: unset
    std::uint8_t ack;
    std::uint8_t crc_mode;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", nullptr, nullptr, 0, 1, {}},
      {"/dev/ttyUSB0", "", nullptr, 0, 1, {}},
      {"/dev/ttyUSB0", "off", nullptr, 0, 1, {}},
      {"/dev/ttyUSB0", "on", nullptr, 1, 0, {}},
      {"tcp:127.0.0.1:8001", "on", nullptr, 1, 0, {}},
      {"/dev/ttyUSB0", "on", "offer", 1, 0, {}},
      {"tcp:127.0.0.1:8001",
       "yes",
       nullptr,
       0,
       0,
       {"port 0: ZIRKO_COM1_ACKMODE=yes is neither on nor off; ignored"}},
      {"/dev/ttyUSB0",
       "ON",
       nullptr,
       0,
       1,
       {"port 0: ZIRKO_COM1_ACKMODE=ON is neither on nor off; ignored"}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.resource) + " ACKMODE " +
                             (c.ackmode ? c.ackmode : "unset") + " CRC " +
                             (c.crc ? c.crc : "unset");
    if (c.ackmode != nullptr)
      setenv("ZIRKO_COM1_ACKMODE", c.ackmode, 1);
    else
      unsetenv("ZIRKO_COM1_ACKMODE");
    if (c.crc != nullptr)
      setenv("ZIRKO_COM1_CRC", c.crc, 1);
    else
      unsetenv("ZIRKO_COM1_CRC");
    port_log_lines.clear();
    k->line.resource = c.resource;
    kiss_start(k);
    k->line.resource.clear();
    EXPECT_EQ(k->ack_setting, c.ack) << name;
    EXPECT_EQ(k->ack_active, c.ack) << name;
    EXPECT_EQ(k->crc_mode, c.crc_mode) << name;
    EXPECT_EQ(port_log_lines, c.log) << name;
    sent();
  }
}

TEST_F(KissAckmodeTest, DataFramesCarryIncreasingNumbersAndParametersStayPlain) {
  Bytes data = frame_of(20);
  data[3] = kFend;
  data[9] = kFesc;
  struct Case {
    const char* name;
    const char* ackmode;
    std::uint16_t first;  // the number before the frames
    std::vector<Bytes> frames;
    Bytes line;
  };
  const Case cases[] = {
      {"off: the frames as without the setting",
       "off",
       0,
       {data, frame_of(16)},
       cat({probe_on_line(), on_line(data, false), on_line(frame_of(16), false)})},
      {"on: numbered from 1",
       "on",
       0,
       {data, frame_of(16)},
       cat({ack_on_line(1, data), ack_on_line(2, frame_of(16))})},
      {"numbers with FEND and FESC are escaped",
       "on",
       0xC0DA,
       {frame_of(16)},
       cat({{kFend, 0x0C, kFesc, kTfend, kFesc, kTfesc}, frame_of(16), {kFend}})},
      {"the number wraps",
       "on",
       0xFFFF,
       {frame_of(16), frame_of(16)},
       cat({ack_on_line(0, frame_of(16)), ack_on_line(1, frame_of(16))})},
  };
  for (const Case& c : cases) {
    setenv("ZIRKO_COM1_ACKMODE", c.ackmode, 1);
    start(c.first);
    for (const Bytes& f : c.frames) queue_frame(f);
    start_transmit(0);
    EXPECT_EQ(sent(), c.line) << c.name;
    EXPECT_EQ(queue_count(l2_input), static_cast<int>(c.frames.size()))
        << c.name << ": every frame counts as sent by the port";
    queue_purge(l2_input);
  }

  // A parameter frame between two data frames goes out as it always does.
  start();
  queue_frame(frame_of(16, 1));
  start_transmit(0);
  kiss_parameter(0, 3, 20);
  queue_frame(frame_of(16, 2));
  start_transmit(0);
  EXPECT_EQ(sent(), cat({ack_on_line(1, frame_of(16, 1)),
                         {kFend, 3, 20, kFend},
                         ack_on_line(2, frame_of(16, 2))}));
  queue_purge(l2_input);
}

TEST_F(KissAckmodeTest, Confirmations) {
  struct Case {
    const char* name;
    const char* ackmode;
    std::uint16_t first;  // three frames handed: first + 1 to first + 3
    Bytes line;
    std::uint16_t done;  // confirmed up to this number
    int errors;
    std::vector<Bytes> frames;  // data frames received
  };
  const Bytes f15 = frame_of(15);
  const Case cases[] = {
      {"the last frame", "on", 0, confirmation(3), 3, 0, {}},
      {"an earlier frame", "on", 0, confirmation(1), 1, 0, {}},
      {"command 0x0E", "on", 0, confirmation(2, kKissCmdAckOther), 2, 0, {}},
      {"a number not waited for", "on", 0, confirmation(9), 0, 0, {}},
      {"a number already past", "on", 10, confirmation(10), 10, 0, {}},
      {"escaped number", "on", 0xC0DA, confirmation(0xC0DB), 0xC0DB, 0, {}},
      {"wrapped number", "on", 0xFFFE, confirmation(0), 0, 0, {}},
      {"one byte short", "on", 0, {kFend, 0x0C, 3, kFend}, 0, 1, {}},
      {"no number", "on", 0, {kFend, 0x0C, kFend}, 0, 1, {}},
      {"a byte too many", "on", 0, {kFend, 0x0C, 0, 3, 0, kFend}, 0, 1, {}},
      {"bad escape", "on", 0, {kFend, 0x0C, 0, kFesc, 0x41, kFend}, 0, 1, {}},
      {"another TNC port", "on", 0, {kFend, 0x1C, 0, 3, kFend}, 0, 0, {}},
      {"then a data frame on the same FEND",
       "on",
       0,
       cat({{kFend, 0x0C, 0, 2}, on_line(f15, false)}),
       2,
       0,
       {f15}},
      {"with ACKMODE off: ignored", "off", 0, confirmation(3), 0, 0, {}},
  };
  for (const Case& c : cases) {
    setenv("ZIRKO_COM1_ACKMODE", c.ackmode, 1);
    start(c.first);
    for (int i = 0; i < 3; ++i) send_frame(frame_of(16));
    std::uint16_t before = k->ack_done;
    k->error_count = 0;
    receive(c.line);
    EXPECT_EQ(k->ack_done, c.done) << c.name;
    EXPECT_EQ(k->ack_heard, k->ack_done != before ? 1 : 0) << c.name;
    EXPECT_EQ(k->error_count, c.errors) << c.name;
    EXPECT_EQ(frames_received(), c.frames) << c.name;
    EXPECT_EQ(k->ack_active, std::string(c.ackmode) == "on" ? 1 : 0) << c.name;
    queue_purge(l2_input);
    k->rx_state = 0;
  }
}

TEST_F(KissAckmodeTest, TheLinkWaitsForTheConfirmationNotForTheReckoning) {
  start();
  send_frame(frame_of(16));
  send_frame(frame_of(16));
  EXPECT_EQ(port_air_frame(0), 2);
  EXPECT_EQ(port_air_wait(0), 0) << "no reckoning while the TNC confirms";
  EXPECT_TRUE(port_air_unconfirmed(0, 1));
  EXPECT_TRUE(port_air_unconfirmed(0, 2));
  receive(confirmation(1));
  EXPECT_FALSE(port_air_unconfirmed(0, 1));
  EXPECT_TRUE(port_air_unconfirmed(0, 2));
  EXPECT_EQ(k->air_busy, 1);
  receive(confirmation(2));
  EXPECT_FALSE(port_air_unconfirmed(0, 2));
  EXPECT_EQ(k->air_busy, 0) << "the TNC has sent all it was handed";
  EXPECT_FALSE(port_air_unconfirmed(0, 3)) << "a number not handed over";
  EXPECT_FALSE(port_air_unconfirmed(5, 2)) << "no port there";

  // A port without ACKMODE holds nothing and reckons.
  setenv("ZIRKO_COM1_ACKMODE", "off", 1);
  start();
  send_frame(frame_of(16));
  EXPECT_FALSE(port_air_unconfirmed(0, port_air_frame(0)));
  EXPECT_EQ(port_air_wait(0), 85 + 14 + 1);
}

TEST_F(KissAckmodeTest, AnUnconfirmedFrameCountsAsSentAfterItsAirTimeAndTheGrace) {
  start();
  // 85 ticks of channel access, 14 of air (the number does not go on the air), 1 of TXTAIL.
  send_frame(frame_of(16));
  const std::uint16_t due = 1000 + 100 + kAckGrace;
  time_base = static_cast<std::uint16_t>(due - 1);
  kiss_tick(k, 1);
  EXPECT_TRUE(port_air_unconfirmed(0, 1));
  time_base = due;
  kiss_tick(k, 1);
  EXPECT_FALSE(port_air_unconfirmed(0, 1));
  EXPECT_EQ(k->ack_overdue, 1);
  EXPECT_TRUE(port_log_lines.empty()) << "nothing decided before the next frame";
}

TEST_F(KissAckmodeTest, ATncThatConfirmsNothingGetsPlainFramesUntilTheLineComesBack) {
  start();
  EXPECT_EQ(send_frame(frame_of(16)), ack_on_line(1, frame_of(16)));
  EXPECT_EQ(send_frame(frame_of(16)), ack_on_line(2, frame_of(16)))
      << "not overdue yet: still ACKMODE";
  time_base = static_cast<std::uint16_t>(time_base + 2000);
  kiss_tick(k, 1);
  EXPECT_EQ(k->ack_overdue, 2);
  EXPECT_EQ(send_frame(frame_of(16)), on_line(frame_of(16), false));
  EXPECT_EQ(port_log_lines,
            std::vector<std::string>{
                "port 0 (COM1, ) confirms no frames: ACKMODE off until the line comes back"});
  EXPECT_EQ(k->ack_active, 0);
  EXPECT_EQ(port_air_wait(0), 85 + 14 + 1) << "the reckoning holds T1 again";
  EXPECT_EQ(send_frame(frame_of(16)), on_line(frame_of(16), false));
  EXPECT_EQ(port_log_lines.size(), 1u) << "said once";

  // After the fall back the port follows a TNC into CRC; with ACKMODE it did not.
  receive(on_line(frame_of(15), true));
  EXPECT_EQ(k->crc_mode, 2);
  queue_purge(l2_input);

  // A new connection, perhaps another TNC: ACKMODE again, without CRC.
  kiss_line_restarted(k);
  sent();
  EXPECT_EQ(k->crc_mode, 0);
  EXPECT_EQ(send_frame(frame_of(16)), ack_on_line(3, frame_of(16)));
  receive(on_line(frame_of(15), true));
  EXPECT_EQ(k->crc_mode, 0) << "no CRC while ACKMODE frames go out";
  EXPECT_EQ(send_frame(frame_of(16)), ack_on_line(4, frame_of(16)));
  queue_purge(l2_input);
}

TEST_F(KissAckmodeTest, ATncThatConfirmedOnceKeepsAckmodeThroughALostConfirmation) {
  start();
  send_frame(frame_of(16));
  receive(confirmation(1));
  send_frame(frame_of(16));  // its confirmation is lost
  time_base = static_cast<std::uint16_t>(time_base + 2000);
  kiss_tick(k, 1);
  EXPECT_FALSE(port_air_unconfirmed(0, 2)) << "counts as sent";
  EXPECT_EQ(send_frame(frame_of(16)), ack_on_line(3, frame_of(16)));
  EXPECT_TRUE(port_log_lines.empty());
}

TEST_F(KissAckmodeTest, ALineRestartWaitsForNothingAndResendsAFrameCutInItsNumber) {
  start();
  send_frame(frame_of(16));
  EXPECT_TRUE(port_air_unconfirmed(0, 1));
  queue_frame(frame_of(16, 7));
  start_transmit(0);
  kiss_tx_ready(k);  // the command byte
  kiss_tx_ready(k);  // the number's high byte
  EXPECT_EQ(k->tx_state, 9);
  k->line.out_len = 0;
  kiss_line_restarted(k);
  EXPECT_FALSE(port_air_unconfirmed(0, 1)) << "lost with the old line";
  EXPECT_EQ(sent(), cat({start_parameters(), ack_on_line(2, frame_of(16, 7))}))
      << "the cut frame goes out again whole, with the next number";
  EXPECT_EQ(queue_count(l2_input), 1);
  queue_purge(l2_input);
}

TEST_F(KissAckmodeTest, AFrameSentWhileTheLineIsDownIsNotWaitedForAndDecidesNothing) {
  start();
  send_frame(frame_of(16));
  k->line.resource = "tcp:127.0.0.1:18139";  // not opened: the line is down
  time_base = static_cast<std::uint16_t>(time_base + 2000);
  kiss_tick(k, 1);
  EXPECT_EQ(k->ack_overdue, 1);
  send_frame(frame_of(16));
  EXPECT_FALSE(port_air_unconfirmed(0, 2)) << "it reached no TNC";
  EXPECT_EQ(k->ack_active, 1) << "no TNC to judge";
  EXPECT_TRUE(port_log_lines.empty());
  k->line.resource.clear();
}

TEST_F(KissAckmodeTest, AtMostAFixedNumberOfFramesWaitForTheirConfirmation) {
  start();
  for (std::uint16_t i = 0; i < kAckPending; ++i) send_frame(frame_of(16));
  EXPECT_TRUE(port_air_unconfirmed(0, 1));
  send_frame(frame_of(16));
  EXPECT_FALSE(port_air_unconfirmed(0, 1)) << "the oldest counts as sent";
  EXPECT_TRUE(port_air_unconfirmed(0, 2));
  EXPECT_TRUE(port_air_unconfirmed(0, kAckPending + 1));
  receive(confirmation(kAckPending + 1));
  EXPECT_FALSE(port_air_unconfirmed(0, kAckPending + 1));
}

}  // namespace
