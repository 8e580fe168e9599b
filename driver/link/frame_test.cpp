// Frames in the on-air form: building every type, parsing back, and what the parser refuses.
#include "driver/link/frame.h"

#include <cstring>

#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"

namespace {

class Frames : public LinkTest {
 protected:
  Bytes bytes_of(Message* m) {
    Bytes b;
    message_rewind(m);
    while (message_remaining(m)) b.push_back(message_get(m));
    return b;
  }
  Message* from_bytes(const Bytes& b, int port = 0) {
    Message* m = buffer_get();
    for (std::uint8_t c : b) message_put(m, c);
    m->port = static_cast<std::uint8_t>(port);
    return m;
  }
  void header(const Addr& dest, const Addr& src, std::uint8_t control, bool v2, std::uint8_t cmd,
              std::uint8_t pf, const std::vector<Addr>& path = {}) {
    set_stored(tx_dest, dest);
    set_stored(tx_src, src);
    for (std::size_t i = 0; i < path.size(); ++i) set_stored(tx_path + 7 * i, path[i]);
    tx_path[7 * path.size()] = 0;
    tx_control = control;
    tx_v2 = v2;
    tx_cmd = cmd;
    tx_pf = pf;
    tx_port = 3;
  }
};

TEST_F(Frames, EveryTypeHasItsExactBytes) {
  // DL1ABC-0 to OE3XYZ-1, no digipeaters; a command sets the destination's C bit, a response the
  // source's; the extension bit ends the source address.
  const Bytes dest_cmd = {0x9E, 0x8A, 0x66, 0xB0, 0xB2, 0xB4, 0xE2};
  const Bytes dest_resp = {0x9E, 0x8A, 0x66, 0xB0, 0xB2, 0xB4, 0x62};
  const Bytes src_cmd = {0x88, 0x98, 0x62, 0x82, 0x84, 0x86, 0x61};
  const Bytes src_resp = {0x88, 0x98, 0x62, 0x82, 0x84, 0x86, 0xE1};
  struct Case {
    const char* name;
    std::uint8_t control;
    std::uint8_t cmd;
    std::uint8_t pf;
    std::uint8_t on_air;
  };
  const Case cases[] = {
      {"SABM+", kCtrlSABM, 0x80, 0x10, 0x3F},
      {"DISC+", kCtrlDISC, 0x80, 0x10, 0x53},
      {"UA-", kCtrlUA, 0, 0x10, 0x73},
      {"DMv", kCtrlDM, 0, 0, 0x0F},
      {"RR3+", 0x61, 0x80, 0x10, 0x71},
      {"RNR5-", 0xA5, 0, 0x10, 0xB5},
      {"REJ2v", 0x49, 0, 0, 0x49},
      {"I 7 3^", 0xE6, 0x80, 0, 0xE6},
      {"FRMR-", kCtrlFRMR, 0, 0, 0x87},
      {"UI^", kCtrlUI, 0x80, 0, 0x03},
  };
  for (const Case& c : cases) {
    header(PEER, ME, c.control, true, c.cmd, c.pf);
    Message* m = frame_build(nullptr, kTxCommand);
    ASSERT_NE(m, nullptr);
    Bytes want = c.cmd ? dest_cmd : dest_resp;
    const Bytes& src = c.cmd ? src_cmd : src_resp;
    want.insert(want.end(), src.begin(), src.end());
    want.push_back(c.on_air);
    EXPECT_EQ(hex(bytes_of(m)), hex(want)) << c.name;
    EXPECT_EQ(m->kind, 2) << c.name;
    EXPECT_EQ(m->flags, kTxCommand) << c.name;
    EXPECT_EQ(m->port, 3) << c.name;
    message_free(m);
  }
}

TEST_F(Frames, VersionOneFramesCarryNoCBitsAndNoPollBit) {
  header(PEER, ME, kCtrlSABM, false, 0x80, 0x10);
  Message* m = frame_build(nullptr, kTxCommand);
  EXPECT_EQ(hex(bytes_of(m)), hex(ax25(PEER, ME, {}, 0x2F, Cr::V1)));
  message_free(m);
}

TEST_F(Frames, DigipeatersFollowTheSourceAndTheLastCarriesTheExtensionBit) {
  const Addr d1{"DB0AA", 3}, d2{"DB0BB", 15};
  header(PEER, ME, kCtrlUA, true, 0, 0x10, {d1, d2});
  Message* m = frame_build(nullptr, kTxResponse);
  Bytes b = bytes_of(m);
  ASSERT_EQ(b.size(), 4u * 7 + 1);
  EXPECT_EQ(b[13], 0xE0);  // source: response C bit, no extension
  EXPECT_EQ(b[14], 'D' << 1);
  EXPECT_EQ(b[19], ' ' << 1);  // a five-letter call is padded with a space
  EXPECT_EQ(b[20], 0x66);      // SSID 3, no H bit, no extension
  EXPECT_EQ(b[27], 0x7F);      // SSID 15 and the extension bit
  EXPECT_EQ(b[28], 0x73);
  EXPECT_EQ(hex(b), hex(ax25(PEER, ME, {d1, d2}, 0x73, Cr::Response)));
  message_free(m);
}

TEST_F(Frames, ParsingFillsTheHeaderAndPreloadsTheReply) {
  const Addr d1{"DB0AA", 3, true}, d2{"DB0BB", 4, true};
  Message* m = from_bytes(ax25(ME, PEER, {d1, d2}, 0x52, Cr::Command, text("hi")), 5);
  ASSERT_EQ(frame_parse(m), 1);
  EXPECT_EQ(Bytes(rx_dest, rx_dest + 7), Bytes({'D', 'L', '1', 'A', 'B', 'C', 0xE0}));
  EXPECT_EQ(Bytes(rx_src, rx_src + 7), Bytes({'O', 'E', '3', 'X', 'Y', 'Z', 0x62}));
  EXPECT_EQ(rx_path_count, 2);
  EXPECT_EQ(rx_path[13], 0xE9);  // H bit and extension kept as received
  EXPECT_EQ(rx_path[14], 0);
  EXPECT_EQ(rx_control, 0x42);
  EXPECT_EQ(rx_control_byte, 0x52);
  EXPECT_EQ(rx_pf, 0x10);
  EXPECT_EQ(rx_v2, 1);
  EXPECT_EQ(rx_command, 0x80);
  EXPECT_EQ(rx_port, 5);
  EXPECT_EQ(message_get(m), 0xF0);  // the read position stands on the PID
  // The reply goes back to the source over the reversed path, all SSID bytes masked.
  EXPECT_EQ(Bytes(tx_dest, tx_dest + 7), stored(PEER));
  EXPECT_EQ(Bytes(tx_src, tx_src + 7), stored(ME));
  EXPECT_EQ(Bytes(tx_path, tx_path + 7), stored({"DB0BB", 4}));
  EXPECT_EQ(Bytes(tx_path + 7, tx_path + 14), stored({"DB0AA", 3}));
  EXPECT_EQ(tx_path[14], 0);
  EXPECT_EQ(tx_cmd, 0);
  EXPECT_EQ(tx_pf, 0x10);
  EXPECT_EQ(tx_port, 5);
  message_free(m);
}

TEST_F(Frames, BuiltFramesParseBack) {
  header(PEER, ME, 0x24, true, 0, 0x10, {{"DB0AA", 1}});
  Message* m = frame_build(nullptr, kTxResponse);
  ASSERT_EQ(frame_parse(m), 1);
  EXPECT_EQ(rx_control, 0x24);
  EXPECT_EQ(rx_pf, 0x10);
  EXPECT_EQ(rx_command, 0);
  EXPECT_EQ(rx_v2, 1);
  EXPECT_EQ(call_equal(rx_dest, tx_src), 1);
  EXPECT_EQ(rx_path_count, 1);
  message_free(m);
}

TEST_F(Frames, VersionOneFramesIgnoreThePollBit) {
  Bytes both_clear = ax25(ME, PEER, {}, 0x3F, Cr::V1);
  Bytes both_set = both_clear;
  both_set[6] |= 0x80;
  both_set[13] |= 0x80;
  for (const Bytes& b : {both_clear, both_set}) {
    Message* m = from_bytes(b);
    ASSERT_EQ(frame_parse(m), 1);
    EXPECT_EQ(rx_v2, 0);
    EXPECT_EQ(rx_pf, 0);
    EXPECT_EQ(rx_command, 0);
    EXPECT_EQ(rx_control, 0x2F);
    EXPECT_EQ(rx_control_byte, 0x3F);
    message_free(m);
  }
}

TEST_F(Frames, ParserRefusesMalformedFrames) {
  std::vector<Addr> eight, nine;
  for (int i = 0; i < 9; ++i) (i < 8 ? eight : nine).push_back({"DB0AA", i});
  nine.insert(nine.begin(), eight.begin(), eight.end());
  Bytes ok = ax25(ME, PEER, eight, 0x03, Cr::Command);
  Bytes bit0 = ax25(ME, PEER, {}, 0x03, Cr::Command);
  bit0[9] |= 1;
  Bytes dest_ext = ax25(ME, PEER, {}, 0x03, Cr::Command);
  dest_ext[6] |= 1;
  Bytes short_digi = ax25(ME, PEER, {{"DB0AA", 1}}, 0x03, Cr::Command);
  short_digi.resize(19);
  struct Case {
    const char* name;
    Bytes frame;
    int result;
  };
  const Case cases[] = {
      {"8 digipeaters", ok, 1},
      {"9 digipeaters", ax25(ME, PEER, nine, 0x03, Cr::Command), 0},
      {"bit 0 in a callsign character", bit0, 0},
      {"extension bit on the destination", dest_ext, 0},
      {"no control byte", Bytes(ok.begin(), ok.end() - 1), 0},
      {"cut inside a digipeater", short_digi, 0},
      {"six bytes", Bytes(6, 0x40), 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    Message* m = from_bytes(c.frame);
    EXPECT_EQ(frame_parse(m), c.result) << c.name;
    message_free(m);
  }
}

TEST_F(Frames, CallEqualComparesCharactersAndSsidOnly) {
  Bytes a = stored({"DL1ABC", 5});
  Bytes b = a;
  b[6] |= 0x81;  // C and extension bits
  b[6] &= 0x9F;  // reserved bits cleared
  EXPECT_EQ(call_equal(a.data(), b.data()), 1);
  b = stored({"DL1ABC", 6});
  EXPECT_EQ(call_equal(a.data(), b.data()), 0);
  b = stored({"DL1ABD", 5});
  EXPECT_EQ(call_equal(a.data(), b.data()), 0);
  std::uint8_t p[kPathSize] = {}, q[kPathSize] = {};
  set_stored(p, {"DB0AA", 1});
  set_stored(q, {"DB0AA", 1});
  EXPECT_EQ(path_equal(p, q), 1);
  set_stored(q + 7, {"DB0BB", 1});
  EXPECT_EQ(path_equal(p, q), 0);
}

TEST_F(Frames, UnprotoDataGoesOutAsUiWithThePidOfTheData) {
  Message* data = buffer_get();
  for (char c : std::string("CQ test")) message_put(data, static_cast<std::uint8_t>(c));
  message_rewind(data);
  data->flags = 0xCF;
  std::uint8_t path[kPathSize] = {};
  set_stored(path, {"DB0AA", 2});
  Bytes cq = stored({"CQ", 0});
  Bytes me = stored(ME);
  send_ui(me.data(), cq.data(), path, 1, data);
  message_free(data);
  l2_service();
  std::vector<Bytes> sent = sent_frames();
  ASSERT_EQ(sent.size(), 1u);
  Bytes info{0xCF};
  for (char c : std::string("CQ test")) info.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(hex(sent[0]), hex(ax25({"CQ", 0}, ME, {{"DB0AA", 2}}, 0x13, Cr::Command, info)));
  // Without @U the P bit stays clear; with V 1 the C bits too.
  link_params.unproto_poll = 0;
  link_params.ax25_version = 1;
  data = buffer_get();
  data->flags = 0xF0;
  send_ui(me.data(), cq.data(), path, 1, data);
  message_free(data);
  l2_service();
  sent = sent_frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(hex(sent[0]), hex(ax25({"CQ", 0}, ME, {{"DB0AA", 2}}, 0x03, Cr::V1, {0xF0})));
}

TEST_F(Frames, FewFreeBuffersPassFramesBackAsIfSent) {
  std::vector<Buffer*> held;
  while (buffer_pool.free_count > 64) held.push_back(buffer_get());
  header(PEER, ME, kCtrlDM, true, 0, 0);
  frame_send(frame_build(nullptr, kTxResponse));
  EXPECT_TRUE(queue_empty(tx_queue[3]));
  EXPECT_EQ(queue_count(l2_input), 1);
  EXPECT_EQ(port_counters[3].frames_handed, 1);
  for (Buffer* b : held) buffer_put(b);
}

TEST_F(Frames, FramesOtherThanTextGoToLayerThree) {
  Message* m = from_bytes(ax25(ME, PEER, {}, 0x00, Cr::Command, {0xCF, 1, 2}));
  ASSERT_EQ(frame_parse(m), 1);
  EXPECT_EQ(l3_check(link(2), m), 1);
  EXPECT_EQ(m->flags, 0xCF);
  EXPECT_EQ(m->link, 2);
  EXPECT_EQ(queue_first(l3_queue), m);
  Message* t = from_bytes(ax25(ME, PEER, {}, 0x00, Cr::Command, {0xF0, 'x'}));
  ASSERT_EQ(frame_parse(t), 1);
  EXPECT_EQ(l3_check(link(2), t), 0);
  EXPECT_EQ(message_get(t), 'x');
  message_free(t);
  Message* none = from_bytes(ax25(ME, PEER, {}, 0x03, Cr::Command));
  ASSERT_EQ(frame_parse(none), 1);
  EXPECT_EQ(l3_check(nullptr, none), 1);  // no PID at all reads as 0
  EXPECT_EQ(none->flags, 0);
}

}  // namespace
