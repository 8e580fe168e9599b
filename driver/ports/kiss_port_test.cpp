#include "driver/ports/kiss_port.h"

#include "driver/ports/air_time.h"
#include "driver/ports/kiss_test_fixture.h"

namespace {

using KissPortTest = KissFixture;

TEST_F(KissPortTest, StartSendsTheParameterFrames) {
  kiss_start(k);
  EXPECT_EQ(ptt_bits, 1);
  EXPECT_EQ(sent(), start_parameters());
  EXPECT_EQ(ptt_bits, 0);
  EXPECT_EQ(k->tx_state, 0);
  EXPECT_EQ(k->crc_mode, 1);
}

TEST_F(KissPortTest, ParametersAskedForBeforeTheStartDoNotBlockIt) {
  kiss_parameter(0, 1, 40);
  k->line.out_len = 0;  // the line was not there yet
  port_table[0].txdelay = 40;
  kiss_start(k);
  Bytes expected = start_parameters();
  expected[2] = 40;
  EXPECT_EQ(sent(), expected);
}

TEST_F(KissPortTest, ParameterValuesAreEscapedAndCapped) {
  kiss_parameter(0, 2, 192);
  kiss_parameter(0, 4, 300);
  kiss_parameter(0, 1, 0xDB);
  EXPECT_EQ(sent(), (Bytes{kFend, 2, kFesc, kTfend, kFend, kFend, 4, 255, kFend, kFend, 1, kFesc,
                           kTfesc, kFend}));
}

TEST_F(KissPortTest, TheOfferIsAProbeOfItsOwnAndTheFirstFrameFollowsPlainly) {
  kiss_start(k);
  sent();
  Bytes data = frame_of(20);
  data[3] = kFend;
  data[7] = kFesc;
  queue_frame(data);
  start_transmit(0);
  Bytes probe = probe_on_line();
  EXPECT_EQ(sent(), cat({probe, on_line(data, false)}))
      << "a TNC that drops the probe still gets the frame";
  // Fifteen bytes 0x01 behind the command byte 0x80, then their CRC.
  ASSERT_EQ(probe.size(), 2u + 15 + 2 + 1);
  EXPECT_EQ(Bytes(probe.begin(), probe.begin() + 17), cat({{kFend, 0x80}, Bytes(15, 0x01)}));
  std::uint16_t residue = 0;
  for (std::size_t i = 1; i + 1 < probe.size(); ++i) residue = kiss_crc_update(residue, probe[i]);
  EXPECT_EQ(residue, 0) << "the CRC bytes leave the register at 0";

  EXPECT_EQ(k->crc_mode, 0) << "the TNC did not answer with CRC";
  EXPECT_STREQ(port_info_text(0, 0), "COM1");
  EXPECT_EQ(queue_count(l2_input), 1) << "the probe is no frame of the link layer";

  queue_frame(data);
  start_transmit(0);
  EXPECT_EQ(sent(), on_line(data, false)) << "the probe is made once";
  EXPECT_EQ(queue_count(l2_input), 2) << "both frames count as sent";

  // A port at the other end takes the probe as the offer (the link layer drops it as no AX.25
  // frame) and sends with CRC from then on.
  receive(probe);
  EXPECT_EQ(k->crc_mode, 2);
  EXPECT_EQ(k->error_count, 0);
}

TEST_F(KissPortTest, FramesQueuedBehindTheProbeGoOutInOrder) {
  kiss_start(k);
  sent();
  queue_frame(frame_of(16, 1));
  queue_frame(frame_of(16, 2));
  start_transmit(0);
  EXPECT_EQ(sent(), cat({probe_on_line(), on_line(frame_of(16, 1), false),
                         on_line(frame_of(16, 2), false)}));
  EXPECT_EQ(ptt_bits, 0);
}

TEST_F(KissPortTest, TheOfferStandsByTheKindOfLineUnlessTheSettingSaysOtherwise) {
  struct Case {
    const char* resource;
    const char* setting;  // ZIRKO_COM1_CRC, nullptr: unset
    std::uint8_t crc_mode;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", nullptr, 1},
      {"pty:/tmp/tnc", nullptr, 0},
      {"tcp:127.0.0.1:8001", nullptr, 0},
      {"tcp:127.0.0.1:8001", "offer", 1},
      {"pty:/tmp/tnc", "offer", 1},
      {"/dev/ttyUSB0", "follow", 0},
      {"/dev/ttyUSB0", "", 1},
      {"tcp:127.0.0.1:8001", "yes", 0},
  };
  for (const Case& c : cases) {
    if (c.setting != nullptr)
      setenv("ZIRKO_COM1_CRC", c.setting, 1);
    else
      unsetenv("ZIRKO_COM1_CRC");
    k->line.resource = c.resource;
    kiss_start(k);
    EXPECT_EQ(k->crc_mode, c.crc_mode) << c.resource << " " << (c.setting ? c.setting : "unset");
    sent();
  }
  unsetenv("ZIRKO_COM1_CRC");
  k->line.resource.clear();
}

TEST_F(KissPortTest, WithoutTheOfferTheFirstFrameIsPlainAndTheTncCanStillTurnCrcOn) {
  k->line.resource = "tcp:127.0.0.1:8001";
  kiss_start(k);
  k->line.resource.clear();
  sent();
  queue_frame(frame_of(16));
  start_transmit(0);
  EXPECT_EQ(sent(), on_line(frame_of(16), false));
  receive(on_line(frame_of(15), true));
  EXPECT_EQ(k->crc_mode, 2);
  queue_frame(frame_of(16));
  start_transmit(0);
  EXPECT_EQ(sent(), on_line(frame_of(16), true));
}

TEST_F(KissPortTest, ALineRestartRenegotiatesAndLosesNoFrame) {
  kiss_start(k);
  sent();
  queue_frame(frame_of(16));
  start_transmit(0);
  for (int i = 0; i < 2; ++i) kiss_tx_ready(k);  // in the middle of the probe
  k->line.out_len = 0;
  kiss_line_restarted(k);
  EXPECT_EQ(sent(), cat({start_parameters(), probe_on_line(), on_line(frame_of(16), false)}));
  EXPECT_EQ(queue_count(l2_input), 1);

  receive(on_line(frame_of(15), true));
  EXPECT_EQ(k->crc_mode, 2);
  kiss_line_restarted(k);  // perhaps another TNC now: the offer is made afresh
  EXPECT_EQ(k->crc_mode, 1);
  sent();
}

TEST_F(KissPortTest, AGoodCrcFrameFromTheTncKeepsCrcOn) {
  kiss_start(k);
  sent();
  receive(on_line(frame_of(15), true));
  EXPECT_EQ(k->crc_mode, 2);
  EXPECT_STREQ(port_info_text(0, 0), "COM1+");
  for (int i = 0; i < 2; ++i) {
    queue_frame(frame_of(16));
    start_transmit(0);
    EXPECT_EQ(sent(), on_line(frame_of(16), true)) << "frame " << i;
  }
  EXPECT_EQ(k->crc_mode, 2);
}

TEST_F(KissPortTest, QueuedFramesAndParametersFollowEachOther) {
  queue_frame(frame_of(16, 1));
  start_transmit(0);
  kiss_parameter(0, 3, 20);  // waits for the end of the frame
  queue_frame(frame_of(16, 2));
  start_transmit(0);  // busy: noted
  Bytes expected = on_line(frame_of(16, 1), false);
  Bytes param{kFend, 3, 20, kFend};
  Bytes second = on_line(frame_of(16, 2), false);
  expected.insert(expected.end(), param.begin(), param.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(ptt_bits, 0);
}

TEST_F(KissPortTest, ACrcOfferIsNotAppendedToAFrameStartedWithout) {
  k->crc_mode = 0;
  queue_frame(frame_of(16));
  start_transmit(0);
  Bytes out(k->line.out, k->line.out + k->line.out_len);
  k->line.out_len = 0;
  for (int i = 0; i < 5; ++i) kiss_tx_ready(k);
  out.insert(out.end(), k->line.out, k->line.out + k->line.out_len);
  k->line.out_len = 0;
  receive(on_line(frame_of(15), true));  // CRC confirmed while the frame is on its way
  Bytes rest = sent();
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, on_line(frame_of(16), false));
}

TEST_F(KissPortTest, TheAirTimeOfWhatWasHandedToTheTncIsReckoned) {
  struct Case {
    const char* name;
    const char* rate;  // ZIRKO_COM1_AIRRATE, nullptr: unset
    std::uint8_t full_duplex;
    std::vector<std::size_t> frames;  // sizes, sent one after the other at time 1000
    std::uint16_t wait;               // kiss_air_wait right after
  };
  // At 1200 bit/s a frame of n bytes takes (n + 4) * 8 * 1.03 / 12 ticks; an idle TNC first
  // waits TXDELAY 25 and the expected 6 slots of 10 ticks of persistence 32; TXTAIL 1 ends the
  // key-up.
  const Case cases[] = {
      {"one short frame", nullptr, 0, {17}, 85 + 15 + 1},
      {"one long frame", nullptr, 0, {273}, 85 + 191 + 1},
      {"two frames in one key-up", nullptr, 0, {273, 273}, 85 + 191 + 191 + 1},
      {"full duplex: no persistence wait", nullptr, 1, {273}, 25 + 191 + 1},
      {"9600 bit/s", "9600", 0, {273}, 85 + 24 + 1},
      {"not reckoned", "0", 0, {273}, 0},
      {"not a number: 1200", "fast", 0, {273}, 85 + 191 + 1},
  };
  for (const Case& c : cases) {
    if (c.rate != nullptr)
      setenv("ZIRKO_COM1_AIRRATE", c.rate, 1);
    else
      unsetenv("ZIRKO_COM1_AIRRATE");
    port_table[0].full_duplex = c.full_duplex;
    kiss_start(k);
    k->crc_mode = 0;
    sent();
    time_base = 1000;
    for (std::size_t n : c.frames) queue_frame(frame_of(n));
    start_transmit(0);
    sent();
    EXPECT_EQ(kiss_air_wait(k), c.wait) << c.name;
    EXPECT_EQ(port_air_wait(0), c.wait) << c.name;
    time_base = static_cast<std::uint16_t>(1000 + c.wait);
    EXPECT_EQ(kiss_air_wait(k), 0) << c.name << ": the TNC is done";
    queue_purge(l2_input);
  }
  unsetenv("ZIRKO_COM1_AIRRATE");
  port_table[0].full_duplex = 0;
  // A pty made by the driver reckons no air time unless told to.
  k->line.resource = "pty:/tmp/tnc";
  kiss_start(k);
  EXPECT_EQ(k->air_rate, 0u);
  setenv("ZIRKO_COM1_AIRRATE", "1200", 1);
  kiss_start(k);
  EXPECT_EQ(k->air_rate, 1200u);
  unsetenv("ZIRKO_COM1_AIRRATE");
  k->line.resource.clear();
  sent();
}

TEST_F(KissPortTest, AFrameHandedOverWhileTheTncSendsWaitsBehindIt) {
  kiss_start(k);
  k->crc_mode = 0;
  sent();
  time_base = 65000;  // the clock wraps meanwhile
  queue_frame(frame_of(273));
  start_transmit(0);
  sent();
  EXPECT_EQ(kiss_air_wait(k), 277);
  time_base = static_cast<std::uint16_t>(65000 + 200);
  queue_frame(frame_of(273));
  start_transmit(0);
  sent();
  EXPECT_EQ(kiss_air_wait(k), 277 - 200 + 191) << "sent in the same key-up";
  EXPECT_EQ(port_air_wait(5), 0) << "no port there";
  queue_purge(l2_input);
}

struct RxCase {
  const char* name;
  Bytes line;
  std::vector<Bytes> frames;
  int errors;
};

TEST_F(KissPortTest, Receiver) {
  Bytes f15 = frame_of(15);
  Bytes f14 = frame_of(14);
  Bytes crc_ok = on_line(f15, true);
  Bytes crc_bad = crc_ok;
  crc_bad[5] ^= 1;
  Bytes with_escapes{1, kFend, 2, kFesc, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  Bytes no_fend_between = on_line(f15, false);
  no_fend_between.pop_back();
  const RxCase cases[] = {
      {"plain frame", on_line(f15, false), {f15}, 0},
      {"14 bytes", on_line(f14, false), {}, 1},
      {"repeated FENDs", cat({{kFend, kFend}, on_line(f15, false)}), {f15}, 0},
      {"other command", cat({{kFend, 0x0C}, f15, {kFend}}), {}, 0},
      {"other TNC port", cat({{kFend, 0x10}, f15, {kFend}, on_line(f14, false)}), {}, 1},
      {"noise before", cat({{1, 2, 3}, on_line(f15, false)}), {f15}, 0},
      {"bad escape", cat({{kFend, 0, kFesc, 0x41}, f15, {kFend}}), {}, 1},
      {"escapes", on_line(with_escapes, false), {with_escapes}, 0},
      {"CRC frame", crc_ok, {f15}, 0},
      {"wrong CRC", crc_bad, {}, 1},
      {"CRC frame of 16 bytes", on_line(f14, true), {}, 1},
      {"shared FEND", cat({no_fend_between, on_line(f15, false)}), {f15, f15}, 0},
      {"overlong, then a good one",
       cat({on_line(frame_of(331), false), on_line(f15, false)}),
       {f15},
       1},
      {"330 bytes", on_line(frame_of(330), false), {frame_of(330)}, 0},
  };
  for (const RxCase& c : cases) {
    k->error_count = 0;
    frame_arrived = 0;
    receive(c.line);
    EXPECT_EQ(frames_received(), c.frames) << c.name;
    EXPECT_EQ(k->error_count, c.errors) << c.name;
    EXPECT_EQ(frame_arrived, c.frames.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(rx_frame[0], nullptr) << c.name;
    queue_purge(l2_input);
    queue_purge(discard_queue);
    k->rx_state = 0;
  }
}

TEST_F(KissPortTest, ReceivingHoldsTheDcdBit) {
  receive({kFend});
  EXPECT_EQ(dcd_bits, 1);
  kiss_tick(k, 1);
  EXPECT_EQ(dcd_bits, 0);
  port_table[0].dcd_setting = 12;
  receive({kFend});
  kiss_tick(k, 5);
  kiss_tick(k, 6);
  EXPECT_EQ(dcd_bits, 1);
  kiss_tick(k, 6);
  EXPECT_EQ(dcd_bits, 0);
  EXPECT_EQ(k->rx_hold, 0);
}

TEST_F(KissPortTest, AFrameThePoolCannotHoldIsCountedAndDropped) {
  std::vector<Buffer*> taken;
  while (buffer_pool.free_count > 2) taken.push_back(buffer_get());
  receive(on_line(frame_of(40), false));  // needs a header and two data Buffers
  EXPECT_EQ(k->error_count, 1);
  EXPECT_TRUE(frames_received().empty());
  queue_purge(discard_queue);
  receive(on_line(frame_of(20), false));
  EXPECT_EQ(frames_received().size(), 1u);
  for (Buffer* b : taken) buffer_put(b);
}

}  // namespace
