// Version 2.2 links with the scripted peer: SABME, two-byte control fields, windows beyond 7,
// REJ and SREJ, XID, calling with SABME and falling back to SABM, and the answers to bad input.
#include <string>

#include "driver/link/control_field.h"
#include "driver/link/frame.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"
#include "driver/link/xid.h"

namespace {

using Modulo128 = LinkTest;

// Channel 1 brought up as a modulo-128 link: the peer calls with SABME.
class Linked : public Modulo128 {
 protected:
  void up() {
    receive(from_peer(kCtrlSABME | kPollFinal, Cr::Command));
    pass(0);
    ASSERT_EQ(hexes(sent_frames()), hexes({to_peer(kCtrlUA | kPollFinal, Cr::Response)}));
    ASSERT_EQ(link(1)->state, 4);
    ASSERT_EQ(link(1)->modulus, 128);
    seen.events.clear();
  }
};

TEST_F(Modulo128, SabmeIsAnsweredByTheParameter) {
  struct Case {
    const char* name;
    std::uint8_t v22;
    Bytes answer;
    int state;
    int modulus;
    Events events;
  };
  const Case cases[] = {
      {"on: UA, modulo 128, window @K", 1, to_peer(0x73, Cr::Response), 4, 128, {{1, 1}}},
      {"off: DM at once", 0, to_peer(0x1F, Cr::Response), 0, 8, {}},
  };
  for (const Case& c : cases) {
    link_params.v22 = c.v22;
    port_link_params[0].window128 = 20;
    receive(from_peer(0x7F, Cr::Command));
    pass(0);
    EXPECT_EQ(hexes(sent_frames()), hexes({c.answer})) << c.name;
    EXPECT_EQ(link(1)->state, c.state) << c.name;
    EXPECT_EQ(link(1)->modulus, c.modulus) << c.name;
    if (c.state == 4) {
      EXPECT_EQ(link(1)->maxframe, 20) << c.name;
    }
    EXPECT_EQ(seen.events, c.events) << c.name;
    link_clear(link(1));
    link(1)->state = 0;
    seen.events.clear();
  }
}

TEST_F(Linked, SequenceNumbersRunTo127AndTheWindowBeyond7) {
  port_link_params[0].window128 = 10;
  up();
  // Wind the link forward: both sides at 125, so the numbers wrap inside the test.
  link(1)->vs = link(1)->va = link(1)->nr_sent = 125;
  link(1)->vr = 125;
  for (int i = 0; i < 12; ++i) host_send(1, "d" + std::to_string(i));
  pass();
  pass();
  std::vector<Bytes> expected;
  for (int i = 0; i < 10; ++i)
    expected.push_back(i128(false, (125 + i) % 128, 125, false, text("d" + std::to_string(i))));
  EXPECT_EQ(hexes(sent_frames()), hexes(expected)) << "ten frames in one burst, N(S) 125 to 6";
  EXPECT_EQ(link(1)->vs, 7);
  // RR 3 acknowledges six of them: the window has room again, and the last two go out at once,
  // acknowledging the peer's I frame with their two-byte control fields.
  receive(s128(true, kCtrlRR, 3, false, Cr::Response));
  receive(i128(true, 125, 3, false, text("in")));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 7, 126, false, text("d10")),
                                         i128(false, 8, 126, false, text("d11"))}));
  EXPECT_EQ(link(1)->va, 3);
  EXPECT_EQ(seen.data[1], "in");
  // REJ 5: every frame from N(S) 5 again.
  receive(s128(true, kCtrlREJ, 5, false, Cr::Response));
  pass(0);
  EXPECT_EQ(
      hexes(sent_frames()),
      hexes({i128(false, 5, 126, false, text("d8")), i128(false, 6, 126, false, text("d9")),
             i128(false, 7, 126, false, text("d10")), i128(false, 8, 126, false, text("d11"))}));
  // An I frame of the peer with nothing left to send is acknowledged by RR.
  receive(i128(true, 126, 9, false, text("in")));
  pass(150);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlRR, 127, false, Cr::Response)}));
}

TEST_F(Linked, ABurstTakesNoMoreFramesThanThePoolHolds) {
  port_link_params[0].window128 = 127;
  up();
  for (int i = 0; i < 60; ++i) host_send(1, std::string(256, 'a'));
  // 60 data Messages of 9 Buffers each are queued: the 460 Buffers left hold
  // (460 - 128) / 10 = 33 frames on their way, fewer than the window.
  ASSERT_EQ(buffer_pool.free_count, 460);
  pass();
  EXPECT_EQ(port_counters[0].i_sent, 33);
  EXPECT_EQ(link(1)->vs, 33);
  pass();
  EXPECT_NE(link(1)->t1, 0) << "the last frame of the shorter burst starts T1";
  for (int round = 0; round < 5 && link(1)->va != 60; ++round) {
    receive(s128(true, kCtrlRR, link(1)->vs, false, Cr::Response));
    pass();
    pass();
  }
  EXPECT_EQ(link(1)->va, 60) << "every frame went out and was acknowledged";
  EXPECT_EQ(link(1)->send_count, 0);
  sent_frames();
}

TEST_F(Linked, SrejResendsOneFrameAndAcknowledgesOnlyWithFinal) {
  port_link_params[0].window128 = 4;
  up();
  for (const char* s : {"a", "b", "c"}) host_send(1, s);
  pass();
  pass();
  sent_frames();
  receive(s128(true, kCtrlSREJ, 1, false, Cr::Response));
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 1, 0, false, text("b"))}));
  EXPECT_EQ(link(1)->va, 0) << "SREJ without F acknowledges nothing";
  host_send(1, "d");
  host_send(1, "e");
  receive(s128(true, kCtrlSREJ, 2, true, Cr::Response));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()),
            hexes({i128(false, 2, 0, false, text("c")), i128(false, 3, 0, false, text("d")),
                   i128(false, 4, 0, false, text("e"))}))
      << "with F, frames 0 and 1 are acknowledged, and the window's room follows the resent frame";
  EXPECT_EQ(link(1)->va, 2);
  EXPECT_EQ(link(1)->vs, 5);
  EXPECT_EQ(link(1)->state, 4);
}

TEST_F(Linked, SrejAnsweringThePollOfTimerRecoveryResendsOnlyItsFrame) {
  port_link_params[0].window128 = 8;
  up();
  // Frames too long to be resent as the poll.
  for (char c : {'a', 'b', 'c', 'd'}) host_send(1, std::string(100, c));
  pass();
  pass();
  sent_frames();
  for (int i = 0; i < 100 && link(1)->state != 6; ++i) pass(50);
  ASSERT_EQ(link(1)->state, 6) << "T1 ran out: timer recovery";
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlRR, 0, true, Cr::Command)}));
  // The partner has all but frame 1.
  receive(s128(true, kCtrlSREJ, 1, true, Cr::Response));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 1, 0, false, text(std::string(100, 'b')))}));
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->va, 1);
  EXPECT_EQ(link(1)->vs, 4);
  EXPECT_NE(link(1)->t1, 0) << "frames 1 to 3 are still to be acknowledged";
  receive(s128(true, kCtrlRR, 4, false, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->va, 4);
  EXPECT_EQ(link(1)->send_count, 0);
}

TEST_F(Linked, XidIsAnsweredWithTheAgreedParametersAndTakenIn) {
  port_link_params[0].window128 = 32;
  up();
  // The peer takes 4 frames of at most 128 bytes; it knows SREJ; T1 3 s, 10 retries.
  const Bytes theirs = {0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03,
                        0x03, 0x86, 0xA8, 0x02, 0x06, 0x02, 0x04, 0x00, 0x08,
                        0x01, 0x04, 0x09, 0x02, 0x0B, 0xB8, 0x0A, 0x01, 0x0A};
  receive(from_peer(kCtrlXID | kPollFinal, Cr::Command, theirs));
  pass(0);
  // Half duplex, SREJ and REJ, modulo 128, 128 bytes, window 4, T1 7500 ms, 20 retries.
  const Bytes agreed = {0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03,
                        0x03, 0x86, 0xA8, 0x02, 0x06, 0x02, 0x04, 0x00, 0x08,
                        0x01, 0x04, 0x09, 0x02, 0x1D, 0x4C, 0x0A, 0x01, 0x14};
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(kCtrlXID | kPollFinal, Cr::Response, agreed)}));
  EXPECT_EQ(link(1)->maxframe, 4);
  EXPECT_EQ(link(1)->i_field_max, 128);
  host_send(1, std::string(200, 'x'));
  pass();
  pass();
  std::vector<Bytes> sent = sent_frames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 14u + 2 + 1 + 128) << "the I field is cut at 128 bytes";
  EXPECT_EQ(sent[1].size(), 14u + 2 + 1 + 72);
}

TEST_F(Linked, XidTimerAndRetriesOnlyLengthenOwnValues) {
  struct Case {
    const char* name;
    std::uint16_t t1_ms;   // the peer's T1 (own: 7500 ms, an estimate of 250 at multiplier 3)
    std::uint8_t retries;  // the peer's (own: 20)
    std::uint8_t own_retries;
    std::uint16_t srt;
    std::uint8_t max_retries;
  };
  const Case cases[] = {
      {"shorter T1, fewer retries: own kept", 3000, 10, 20, 250, 20},
      {"longer T1 and more retries taken", 12000, 30, 20, 400, 30},
      {"T1 rounded up to the next estimate unit", 9001, 20, 20, 301, 20},
      {"no retry limit stays none", 3000, 30, 0, 250, 0},
  };
  for (const Case& c : cases) {
    up();
    link(1)->max_retries = c.own_retries;
    const Bytes theirs = {0x82,
                          0x80,
                          0x00,
                          0x07,
                          0x09,
                          0x02,
                          static_cast<std::uint8_t>(c.t1_ms >> 8),
                          static_cast<std::uint8_t>(c.t1_ms & 0xFF),
                          0x0A,
                          0x01,
                          c.retries};
    receive(from_peer(kCtrlXID | kPollFinal, Cr::Command, theirs));
    pass(0);
    sent_frames();
    EXPECT_EQ(link(1)->srt, c.srt) << c.name;
    EXPECT_EQ(link(1)->max_retries, c.max_retries) << c.name;
    link_clear(link(1));
    link(1)->state = 0;
  }
}

TEST_F(Linked, BadInputGetsTheProtocolsAnswer) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes answer;  // empty: ignored
    int state;
  };
  // An FRMR of a modulo-128 link carries five bytes: the rejected control field (two bytes, a
  // U frame's one and a zero), V(S) = 1 shifted left, V(R) = 0 shifted left with the C/R bit
  // (1: the rejected frame was a response), and the reason.
  const Case cases[] = {
      {"S frame with one control byte", from_peer(kCtrlRR, Cr::Response),
       to_peer(kCtrlFRMR, Cr::Response, {0x01, 0x00, 0x02, 0x01, 0x01}), 2},
      {"S frame with reserved bits set", from_peer(0x21, Cr::Response, {0x00}),
       to_peer(kCtrlFRMR, Cr::Response, {0x21, 0x00, 0x02, 0x01, 0x01}), 2},
      {"RR with information", from_peer(kCtrlRR, Cr::Response, {0x00, 0x55}),
       to_peer(kCtrlFRMR, Cr::Response, {0x01, 0x00, 0x02, 0x01, 0x03}), 2},
      {"SREJ beyond what was sent", s128(true, kCtrlSREJ, 9, false, Cr::Response),
       to_peer(kCtrlFRMR, Cr::Response, {0x0D, 0x12, 0x02, 0x01, 0x08}), 2},
      {"I frame acknowledging beyond what was sent",
       from_peer(0x00, Cr::Command, {0x0A, 0xF0, 'x'}),
       to_peer(kCtrlFRMR, Cr::Response, {0x00, 0x0A, 0x02, 0x00, 0x08}), 2},
      {"U frame this station does not know", from_peer(0x0B, Cr::Response),
       to_peer(kCtrlFRMR, Cr::Response, {0x0B, 0x00, 0x02, 0x01, 0x01}), 2},
      {"XID that is no XID field", from_peer(kCtrlXID | kPollFinal, Cr::Command, {1, 2, 3}), {}, 4},
      {"XID cut short",
       from_peer(kCtrlXID | kPollFinal, Cr::Command, {0x82, 0x80, 0x00, 0x05}),
       {},
       4},
      {"XID of absurd values only",
       from_peer(kCtrlXID | kPollFinal, Cr::Command,
                 {0x82, 0x80, 0x00, 0x09, 0x08, 0x01, 0x00, 0x06, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
       to_peer(kCtrlXID | kPollFinal, Cr::Response,
               {0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03, 0x03, 0x86, 0xA8, 0x02, 0x06,
                0x02, 0x08, 0x00, 0x08, 0x01, 0x20, 0x09, 0x02, 0x1D, 0x4C, 0x0A, 0x01, 0x14}),
       4},
  };
  for (const Case& c : cases) {
    up();
    host_send(1, "one");
    pass();
    pass();
    sent_frames();
    receive(c.frame);
    pass(0);
    std::vector<Bytes> expected;
    if (!c.answer.empty()) expected.push_back(c.answer);
    EXPECT_EQ(hexes(sent_frames()), hexes(expected)) << c.name;
    EXPECT_EQ(link(1)->state, c.state) << c.name;
    link_clear(link(1));
    link(1)->state = 0;
    seen.events.clear();
  }
}

// The partner's FRMR on a modulo-128 link: all five bytes are kept for the host's text.
TEST_F(Linked, FrameRejectFromThePartnerKeepsFiveBytes) {
  up();
  receive(from_peer(kCtrlFRMR, Cr::Response, {0x0D, 0x12, 0x04, 0x07, 0x08}));
  pass(0);
  EXPECT_EQ(Bytes(link(1)->frmr_info, link(1)->frmr_info + 5),
            Bytes({0x0D, 0x12, 0x04, 0x07, 0x08}));
}

TEST_F(Modulo128, AModulo128FrameOnAModulo8LinkIsRejected) {
  connected_to_peer();
  receive(s128(true, kCtrlRR, 0, false, Cr::Response));  // RR with a second control byte
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(kCtrlFRMR, Cr::Response, {0x01, 0x10, 0x03})}));
  EXPECT_EQ(link(1)->state, 2);
}

// The partner answers the SABME with DM (0), with FRMR (1), or not at all (2).
TEST_F(Modulo128, ACallWithSabmeFallsBackToSabm) {
  for (int how = 0; how < 3; ++how) {
    port_link_params[0].call_sabme = 1;
    connect(1, PEER);
    pass(0);
    EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x7F, Cr::Command)})) << how;
    EXPECT_EQ(link(1)->modulus, 128);
    if (how == 0) {
      receive(from_peer(0x1F, Cr::Response));
      pass(0);
    } else if (how == 1) {
      receive(from_peer(kCtrlFRMR, Cr::Response, {0x6F, 0x00, 0x01}));
      pass(0);
    } else {
      pass(750);  // first T1: SABME again
      pass(0);
      EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x7F, Cr::Command)}))
          << "t1 " << link(1)->t1 << " retries " << int(link(1)->retries);
      pass(750);  // second: SABM
      pass(0);
    }
    EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x3F, Cr::Command)})) << how;
    EXPECT_EQ(link(1)->state, 1) << how;
    EXPECT_EQ(link(1)->modulus, 8) << how;
    EXPECT_EQ(seen.events, Events{}) << "no BUSY fm for the refused SABME";
    pass(0);
    receive(from_peer(0x73, Cr::Response));
    pass(0);
    EXPECT_EQ(link(1)->state, 4) << how;
    EXPECT_EQ(link(1)->maxframe, 2) << "the modulo-8 window (O) again";
    EXPECT_EQ(seen.events, (Events{{1, 1}})) << how;
    link_clear(link(1));
    link(1)->state = 0;
    seen.events.clear();
    sent_frames();
  }
}

TEST_F(Modulo128, ACallWithSabmeAnsweredByUaSendsXid) {
  port_link_params[0].call_sabme = 1;
  port_link_params[0].window128 = 16;
  connect(1, PEER);
  pass(0);
  sent_frames();
  receive(from_peer(0x73, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->maxframe, 16);
  std::vector<Bytes> sent = sent_frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][14], kCtrlXID | kPollFinal);
  XidParams p{};
  ASSERT_TRUE(xid_parse(sent[0].data() + 15, sent[0].size() - 15, &p));
  EXPECT_EQ(p.window, 16);
  EXPECT_EQ(p.modulo, 128);
}

TEST_F(Linked, FramesAfterAGapAreKeptAndTheMissingOnesAskedForWithSrej) {
  up();
  // The peer offers selective reject; the XID answer agrees on it.
  receive(from_peer(kCtrlXID | kPollFinal, Cr::Command,
                    {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, 0x04, 0x08, 0x00}));
  pass(0);
  sent_frames();
  ASSERT_EQ(link(1)->srej, 1);
  const auto in = [](int ns, bool p = false) {
    return i128(true, ns, 0, p, text("f" + std::to_string(ns)));
  };
  receive(in(0));
  receive(in(2));  // 1 is lost
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlSREJ, 1, false, Cr::Response)}));
  receive(in(4));        // and 3
  receive(in(5, true));  // a poll: asked again, with F
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlSREJ, 1, true, Cr::Response)}));
  EXPECT_EQ(link(1)->state, 4) << "no REJ state";
  receive(in(1));
  pass(0);
  EXPECT_EQ(seen.data[1], "f0f1f2");
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlSREJ, 3, false, Cr::Response)}))
      << "the next gap";
  receive(in(3));
  pass(150);
  pass(0);
  EXPECT_EQ(seen.data[1], "f0f1f2f3f4f5");
  EXPECT_EQ(link(1)->vr, 6);
  EXPECT_EQ(link(1)->kept_count, 0);
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlRR, 6, false, Cr::Response)}));
  receive(in(7));  // kept until the link ends
  pass(0);
  EXPECT_EQ(link(1)->kept_count, 1);
  link_clear(link(1));
  link(1)->state = 0;
  EXPECT_EQ(queue_count(kept_queue), 0) << "the link's kept frames go with it";
}

TEST_F(Linked, SegmentedDataReachesTheHostInOrder) {
  up();
  Bytes first = {0x08, 0x81, 0xF0, 'a', 'b', 'c'};  // first segment, one more to come
  Bytes second = {0x08, 0x00, 'd', 'e', 'f'};
  receive(i128(true, 0, 0, false, first));
  receive(i128(true, 1, 0, false, second));
  pass(0);
  pass(0);
  EXPECT_EQ(seen.data[1], "abcdef");
  EXPECT_EQ(link(1)->vr, 2);
}

}  // namespace
