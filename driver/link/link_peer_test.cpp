// A scripted peer: frames injected as if received from OE3XYZ-1, and the exact answers.
#include <string>

#include "driver/link/frame.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"

namespace {

using Peer = LinkTest;

constexpr std::uint8_t I(int ns, int nr, bool p = false) {
  return static_cast<std::uint8_t>(ns * 2 + nr * 32 + (p ? 0x10 : 0));
}
constexpr std::uint8_t S(std::uint8_t kind, int nr, bool pf = false) {
  return static_cast<std::uint8_t>(kind + nr * 32 + (pf ? 0x10 : 0));
}

TEST_F(Peer, ConnectSendsSabmAndUaConnects) {
  connect(1, PEER);
  EXPECT_EQ(link(1)->state, 1);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x3F, Cr::Command)}));
  EXPECT_EQ(link(1)->t1, 750);  // T1 runs from the end of the transmission
  receive(from_peer(0x73, Cr::Response));
  pass();
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->t1, 0);
  EXPECT_EQ(link(1)->version, 1);
  EXPECT_EQ(seen.events, (Events{{1, 1}}));
  EXPECT_TRUE(sent_frames().empty());
}

TEST_F(Peer, DataGoesOutInBurstsAndIsAcknowledged) {
  connected_to_peer();
  for (const char* s : {"one", "two", "three", "four", "five"}) host_send(1, s);
  pass();
  pass();
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(0, 0), Cr::Command, text("one")),
                                         to_peer(I(1, 0), Cr::Command, text("two"))}));
  EXPECT_EQ(port_counters[0].i_sent, 2);
  // maxframe 2: nothing more until both are acknowledged.
  receive(from_peer(S(kCtrlRR, 1), Cr::Response));
  pass();
  pass();
  EXPECT_TRUE(sent_frames().empty());
  EXPECT_EQ(link(1)->send_count, 4);
  EXPECT_NE(link(1)->t1, 0);  // one frame still open
  receive(from_peer(S(kCtrlRR, 2), Cr::Response));
  pass();
  pass();
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(2, 0), Cr::Command, text("three")),
                                         to_peer(I(3, 0), Cr::Command, text("four"))}));
  EXPECT_EQ(port_counters[0].i_acked, 2);
}

TEST_F(Peer, LongDataIsSplitInto256ByteFrames) {
  connected_to_peer();
  host_send(1, std::string(600, 'x'), 0xCC);
  pass();
  pass();
  std::vector<Bytes> sent = sent_frames();
  ASSERT_EQ(sent.size(), 2u);
  Bytes field(257, 'x');
  field[0] = 0xCC;
  EXPECT_EQ(hex(sent[0]), hex(to_peer(I(0, 0), Cr::Command, field)));
  EXPECT_EQ(hex(sent[1]), hex(to_peer(I(1, 0), Cr::Command, field)));
  receive(from_peer(S(kCtrlRR, 2), Cr::Response));
  pass();
  pass();
  Bytes rest(89, 'x');
  rest[0] = 0xCC;
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(2, 0), Cr::Command, rest)}));
}

TEST_F(Peer, ReceivedDataIsAcknowledgedWhenT2RunsOut) {
  connected_to_peer();
  receive(from_peer(I(0, 0), Cr::Command, text("hi")));
  pass(0);
  EXPECT_EQ(seen.data[1], "hi");
  EXPECT_EQ(link(1)->vr, 1);
  EXPECT_EQ(link(1)->t2, 150);
  pass(140);
  EXPECT_TRUE(sent_frames().empty());
  pass(10);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlRR, 1), Cr::Response)}));
  // An I frame with P is answered at once with F.
  receive(from_peer(I(1, 0, true), Cr::Command, text("!")));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlRR, 2, true), Cr::Response)}));
  EXPECT_EQ(seen.data[1], "hi!");
}

TEST_F(Peer, OutOfSequenceFrameGetsOneRej) {
  connected_to_peer();
  receive(from_peer(I(1, 0), Cr::Command, text("b")));
  pass();
  EXPECT_EQ(link(1)->state, 5);
  receive(from_peer(I(2, 0), Cr::Command, text("c")));
  pass(150);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlREJ, 0), Cr::Response)}));
  EXPECT_EQ(link(1)->state, 5);
  receive(from_peer(I(0, 0), Cr::Command, text("a")));
  pass();
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->pending_s, kCtrlRR);
  EXPECT_EQ(seen.data[1], "a");
  EXPECT_EQ(port_counters[0].i_received, 3);
  EXPECT_EQ(port_counters[0].i_in_sequence, 1);
}

TEST_F(Peer, OutOfSequenceFrameWithPollIsAnsweredWithRejAtOnce) {
  connected_to_peer();
  receive(from_peer(I(3, 0, true), Cr::Command, text("b")));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlREJ, 0, true), Cr::Response)}));
  EXPECT_EQ(link(1)->state, 5);
}

TEST_F(Peer, RejSendsTheOpenFramesAgain) {
  connected_to_peer();
  host_send(1, "one");
  host_send(1, "two");
  pass();
  pass();
  sent_frames();
  receive(from_peer(S(kCtrlREJ, 1), Cr::Response));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(1, 0), Cr::Command, text("two"))}));
  EXPECT_EQ(link(1)->send_count, 1);
}

TEST_F(Peer, InvalidNrGivesFrameRejectWithItsThreeBytes) {
  connected_to_peer();
  host_send(1, "one");
  host_send(1, "two");
  pass();
  pass();
  sent_frames();
  receive(from_peer(S(kCtrlRR, 3), Cr::Response));
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 2);
  EXPECT_EQ(Bytes(link(1)->frmr_info, link(1)->frmr_info + 3), Bytes({0x61, 0x14, 0x08}));
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x87, Cr::Response, {0x61, 0x14, 0x08})}));
  EXPECT_EQ(seen.events, (Events{{8, 1}}));
  // In state 2 T1 repeats the frame reject; the partner's SABM resets the link.
  pass(750);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x87, Cr::Response, {0x61, 0x14, 0x08})}));
  receive(from_peer(0x3F, Cr::Command));
  pass(0);
  pass(0);
  // The data survives the reset and goes out again from N(S) 0.
  EXPECT_EQ(hexes(sent_frames()),
            hexes({to_peer(0x73, Cr::Response), to_peer(I(0, 0), Cr::Command, text("one")),
                   to_peer(I(1, 0), Cr::Command, text("two"))}));
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(seen.events, (Events{{8, 1}, {5, 1}}));
}

// With version 2.2 switched off (@E 0), SREJ and SABME are frames this station does not know.
TEST_F(Peer, ProtocolErrorsAreRejectedWithTheirReason) {
  link_params.v22 = 0;
  struct Case {
    const char* name;
    Bytes frame;
    Bytes info;
  };
  const Case cases[] = {
      {"SREJ", from_peer(0x0D, Cr::Command), {0x0D, 0x00, 0x01}},
      {"RR with information", from_peer(0x01, Cr::Response, {1}), {0x01, 0x10, 0x03}},
      {"UA with information", from_peer(0x63, Cr::Response, {1}), {0x63, 0x10, 0x03}},
      {"unknown U frame", from_peer(0x6F, Cr::Command), {0x6F, 0x00, 0x01}},
      {"I field of 257 bytes", from_peer(0x00, Cr::Command, Bytes(258, 0xF0)), {0x00, 0x20, 0x03}},
  };
  for (const Case& c : cases) {
    connected_to_peer();
    receive(c.frame);
    pass(0);
    pass(0);
    EXPECT_EQ(link(1)->state, 2) << c.name;
    EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x87, Cr::Response, c.info)})) << c.name;
    link_clear(link(1));
    link(1)->state = 0;
  }
}

TEST_F(Peer, EighthUnacknowledgedFrameIsRejected) {
  connected_to_peer();
  for (int ns = 0; ns < 7; ++ns) receive(from_peer(I(ns, 0), Cr::Command, text("x")));
  pass(0);
  EXPECT_EQ(link(1)->vr, 7);
  EXPECT_EQ(link(1)->state, 4);
  receive(from_peer(I(7, 0), Cr::Command, text("x")));
  pass(0);
  EXPECT_EQ(link(1)->state, 2);
  EXPECT_EQ(Bytes(link(1)->frmr_info, link(1)->frmr_info + 3), Bytes({0x0E, 0xE0, 0x01}));
}

TEST_F(Peer, PartnerBusyHoldsNewFrames) {
  connected_to_peer();
  receive(from_peer(S(kCtrlRNR, 0), Cr::Response));
  pass();
  EXPECT_EQ(link(1)->state, 8);
  host_send(1, "wait");
  pass();
  pass();
  EXPECT_TRUE(sent_frames().empty());
  receive(from_peer(S(kCtrlRR, 0), Cr::Response));
  pass();
  EXPECT_EQ(link(1)->state, 4);
  pass();
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(0, 0), Cr::Command, text("wait"))}));
}

TEST_F(Peer, RnrPollIsAnsweredAndMovesToPartnerBusy) {
  connected_to_peer();
  receive(from_peer(S(kCtrlRNR, 0, true), Cr::Command));
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 8);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlRR, 0, true), Cr::Response)}));
}

TEST_F(Peer, OwnBusyAnswersRnrAndDropsData) {
  connected_to_peer();
  std::vector<Buffer*> held;
  while (buffer_pool.free_count >= 80) held.push_back(buffer_get());
  pass(0);
  EXPECT_EQ(link(1)->state, 7);
  EXPECT_EQ(link(1)->pending_s, kCtrlRNR);
  receive(from_peer(I(0, 0), Cr::Command, text("lost")));
  pass(150);
  // Too few Buffers for monitor copies: the answer is read from l2_input.
  EXPECT_EQ(hexes(frames_on(l2_input)), hexes({to_peer(S(kCtrlRNR, 0), Cr::Response)}));
  pass(0);
  EXPECT_EQ(link(1)->vr, 0);
  EXPECT_EQ(seen.data[1], "");
  for (Buffer* b : held) buffer_put(b);
  pass(0);
  EXPECT_EQ(link(1)->state, 4);
  pass(150);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlRR, 0), Cr::Response)}));
}

TEST_F(Peer, CrossingSabmOverTheSamePathConnects) {
  connect(1, PEER);
  pass();
  sent_frames();
  receive(from_peer(0x3F, Cr::Command));
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x73, Cr::Response)}));
  EXPECT_EQ(seen.events, (Events{{1, 1}}));
  EXPECT_EQ(active_links, 1);
}

TEST_F(Peer, CrossingSabmOverAnotherPathIsBusy) {
  connect(1, PEER, {{"DB0AA", 0}});
  pass();
  sent_frames();
  receive(from_peer(0x3F, Cr::Command));
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x1F, Cr::Response)}));
  EXPECT_EQ(seen.events, (Events{{3, 1}}));
  EXPECT_EQ(active_links, 0);
}

TEST_F(Peer, DiscInEveryStateClass) {
  struct Case {
    const char* name;
    int state;  // brought about below
    Bytes disc;
    Events events;
    Bytes answer;
  };
  const Case cases[] = {
      {"idle, with poll", 0, from_peer(0x53, Cr::Command), {}, to_peer(0x1F, Cr::Response)},
      {"idle, version 1", 0, from_peer(0x43, Cr::V1), {}, to_peer(0x63, Cr::V1)},
      {"connecting", 1, from_peer(0x53, Cr::Command), {{3, 1}}, to_peer(0x1F, Cr::Response)},
      {"frame reject", 2, from_peer(0x53, Cr::Command), {{2, 1}}, to_peer(0x73, Cr::Response)},
      {"disconnecting", 3, from_peer(0x53, Cr::Command), {{2, 1}}, to_peer(0x73, Cr::Response)},
      {"connected", 4, from_peer(0x53, Cr::Command), {{2, 1}}, to_peer(0x73, Cr::Response)},
      {"recovery", 6, from_peer(0x43, Cr::Command), {{2, 1}}, to_peer(0x63, Cr::Response)},
      {"both busy", 15, from_peer(0x53, Cr::Command), {{2, 1}}, to_peer(0x73, Cr::Response)},
  };
  for (const Case& c : cases) {
    if (c.state == 1) {
      connect(1, PEER);
      pass();
    } else if (c.state >= 2) {
      connected_to_peer();
      if (c.state == 3) link_disconnect_now(link(1));
      link(1)->state = static_cast<std::uint8_t>(c.state);
      pass();
    }
    sent_frames();
    seen.events.clear();
    receive(c.disc);
    pass(0);
    pass(0);
    EXPECT_EQ(link(1)->state, 0) << c.name;
    EXPECT_EQ(seen.events, c.events) << c.name;
    EXPECT_EQ(hexes(sent_frames()), hexes({c.answer})) << c.name;
    EXPECT_EQ(active_links, 0) << c.name;
  }
}

TEST_F(Peer, DataReceivedBeforeDiscReachesTheHostBeforeTheEvent) {
  connected_to_peer();
  receive(from_peer(I(0, 0), Cr::Command, text("last words")));
  receive(from_peer(0x53, Cr::Command));
  pass(0);
  EXPECT_EQ(seen.data[1], "last words");
  EXPECT_EQ(seen.events, (Events{{2, 1}}));
}

TEST_F(Peer, DmEndsTheLink) {
  connect(1, PEER);
  pass();
  receive(from_peer(0x1F, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(seen.events, (Events{{3, 1}}));
  connected_to_peer();
  receive(from_peer(0x0F, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(seen.events, (Events{{2, 1}}));
  EXPECT_EQ(active_links, 0);
}

TEST_F(Peer, UnexpectedUaResetsTheLinkFromThisSide) {
  connected_to_peer();
  link(1)->state = 6;
  receive(from_peer(0x63, Cr::Response));
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 1);
  EXPECT_EQ(seen.events, (Events{{6, 1}}));
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x3F, Cr::Command)}));
}

TEST_F(Peer, FrmrReceivedIsReportedAndResetsTheLink) {
  connected_to_peer();
  receive(from_peer(0x87, Cr::Response, {0x11}));
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 1);
  EXPECT_EQ(Bytes(link(1)->frmr_info, link(1)->frmr_info + 3), Bytes({0x11, 0, 0}));
  EXPECT_EQ(seen.events, (Events{{7, 1}}));
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x3F, Cr::Command)}));
}

TEST_F(Peer, DisconnectWaitsForTheDataToBeAcknowledged) {
  connected_to_peer();
  host_send(1, "a");
  host_send(1, "b");
  host_send(1, "c");
  link_disconnect(link(1));
  pass();
  pass();
  EXPECT_EQ(sent_frames().size(), 2u);
  receive(from_peer(I(0, 0), Cr::Command, text("ignored")));
  receive(from_peer(S(kCtrlRR, 2), Cr::Response));
  pass();
  pass();
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(2, 1), Cr::Command, text("c"))}));
  EXPECT_EQ(link(1)->state, 4);
  receive(from_peer(S(kCtrlRR, 3), Cr::Response));
  pass();
  pass();
  EXPECT_EQ(link(1)->state, 3);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x53, Cr::Command)}));
  EXPECT_EQ(seen.data[1], "");
  receive(from_peer(0x73, Cr::Response));
  pass();
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(seen.events, (Events{{2, 1}}));
}

TEST_F(Peer, FramesWithAnotherPidAreNotDelivered) {
  connected_to_peer();
  receive(from_peer(I(0, 0), Cr::Command, {0xCF, 1, 2}));
  receive(from_peer(I(1, 0), Cr::Command, text("after")));
  pass();
  EXPECT_EQ(seen.data[1], "");
  EXPECT_EQ(queue_count(l3_queue), 1);
  EXPECT_EQ(link(1)->vr, 2);
}

TEST_F(Peer, VersionOneLinkStaysInStateFour) {
  connect(1, PEER);
  pass();
  receive(from_peer(0x63, Cr::V1));
  pass();
  ASSERT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->version, 0);
  EXPECT_EQ(link(1)->t3, 0);
  receive(from_peer(I(1, 0), Cr::V1, text("b")));
  pass();
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->pending_s, kCtrlREJ);
  sent_frames();
  pass(150);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(S(kCtrlREJ, 0), Cr::V1)}));
}

}  // namespace
