// The receive dispatch: monitoring, digipeating, UI frames, incoming connects and frames that
// reach no link.
#include "driver/link/frame.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"

namespace {

using Receive = LinkTest;

const Addr DEST{"DB0ZZ", 0};

TEST_F(Receive, FramesViaThisStationAreRepeatedOnThePortOfTheNextHop) {
  seen.port_of_call["DB0ZZ"] = 2;
  Bytes frame = ax25(DEST, PEER, {{"DB0AA", 1, true}, ME}, 0x10, Cr::Command);
  receive(frame, 1);
  pass(0);
  pass(0);
  ASSERT_EQ(seen.monitored.size(), 2u);
  EXPECT_EQ(hex(seen.monitored[0]), hex(frame));  // the monitor sees it as it arrived
  std::vector<Bytes> sent = sent_frames();
  EXPECT_EQ(
      hexes(sent),
      hexes({ax25(DEST, PEER, {{"DB0AA", 1, true}, {"DL1ABC", 0, true}}, 0x10, Cr::Command)}));
  EXPECT_EQ(sent_ports, (std::vector<int>{2}));
  EXPECT_EQ(dama_ports[2].polled, 1);
}

TEST_F(Receive, TheNextHopAfterAMiddleDigipeaterIsTheFollowingOne) {
  seen.port_of_call["DB0BB"] = 3;
  receive(ax25(DEST, PEER, {ME, {"DB0BB", 0}}, 0x03, Cr::Command, text("x")), 1);
  pass(0);
  pass(0);
  sent_frames();
  EXPECT_EQ(sent_ports, (std::vector<int>{3}));
}

TEST_F(Receive, FramesNotForThisStationToRepeatAreDropped) {
  struct Case {
    const char* name;
    Bytes frame;
    int digipeat;
  };
  const Case cases[] = {
      {"R 0", ax25(DEST, PEER, {ME}, 0x03, Cr::Command), 0},
      {"another digipeater first", ax25(DEST, PEER, {{"DB0AA", 0}, ME}, 0x03, Cr::Command), 1},
      {"own SSID differs", ax25(DEST, PEER, {{"DL1ABC", 1}}, 0x03, Cr::Command), 1},
      {"SABM to us via an open digipeater", ax25(ME, PEER, {{"DB0AA", 0}}, 0x3F, Cr::Command), 1},
  };
  for (const Case& c : cases) {
    link_params.digipeat = static_cast<std::uint16_t>(c.digipeat);
    receive(c.frame);
    pass(0);
    pass(0);
    EXPECT_TRUE(sent_frames().empty()) << c.name;
    EXPECT_TRUE(seen.events.empty()) << c.name;
  }
}

TEST_F(Receive, UiWithPollToThisStationIsAnsweredWithDm) {
  receive(from_peer(0x13, Cr::Command, text("ping")));
  receive(from_peer(0x13, Cr::V1, text("old")));
  receive(ax25(DEST, PEER, {}, 0x13, Cr::Command, text("not us")));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x1F, Cr::Response)}));
  EXPECT_EQ(seen.monitored.size(), 4u);
  EXPECT_TRUE(queue_empty(l3_queue));
  receive(from_peer(0x03, Cr::Command, {0xCF, 1}));
  pass(0);
  EXPECT_EQ(queue_count(l3_queue), 1);
}

TEST_F(Receive, IncomingConnectTakesTheFirstIdleChannel) {
  receive(ax25(ME, PEER, {{"DB0AA", 0, true}}, 0x3F, Cr::Command), 2);
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(seen.events, (Events{{1, 1}}));
  EXPECT_EQ(hexes(sent_frames()), hexes({ax25(PEER, ME, {{"DB0AA", 0}}, 0x73, Cr::Response)}));
  EXPECT_EQ(sent_ports, (std::vector<int>{2}));
  EXPECT_EQ(link(1)->port, 2);
  EXPECT_EQ(link(1)->maxframe, 2);
  EXPECT_EQ(Bytes(link(1)->own_call, link(1)->own_call + 7), stored(ME));
  EXPECT_EQ(Bytes(link(1)->partner_call, link(1)->partner_call + 7), stored(PEER));
  EXPECT_EQ(Bytes(link(1)->path, link(1)->path + 8),
            Bytes({'D', 'B', '0', 'A', 'A', ' ', 0x60, 0}));
  EXPECT_EQ(active_links, 1);
  EXPECT_EQ(link(1)->srt, 250);
  // A second caller gets the next channel; the first caller's frames stay on channel 1.
  receive(ax25(ME, {"OE3XYZ", 2}, {}, 0x3F, Cr::Command));
  receive(ax25(ME, PEER, {{"DB0AA", 0, true}}, 0x00, Cr::Command, text("one")), 2);
  pass(0);
  EXPECT_EQ(link(2)->state, 4);
  EXPECT_EQ(seen.data[1], "one");
  EXPECT_EQ(active_links, 2);
}

TEST_F(Receive, PortPresetsAndOwnCallsChooseTheChannel) {
  link(1)->accept_port = kAcceptNone;
  link(2)->accept_port = 3;
  set_stored(link(4)->own_call, {"DL1ABC", 7});
  receive(from_peer(0x3F, Cr::Command), 1);                               // not port 3: channel 3
  receive(ax25({"DL1ABC", 7}, {"OE3XYZ", 2}, {}, 0x3F, Cr::Command), 1);  // channel 4's own call
  receive(ax25(ME, {"OE3XYZ", 3}, {}, 0x3F, Cr::Command), 3);             // port 3: channel 2
  pass(0);
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(seen.events, (Events{{1, 3}, {1, 4}, {1, 2}}));
}

TEST_F(Receive, RefusedConnectsAreReportedAndAnsweredWithDm) {
  struct Case {
    const char* name;
    void (*setup)(LinkTest*);
    int channel;  // the channel the report names, 0 without a candidate
  };
  const Case cases[] = {
      {"callsign check", [](LinkTest*) { callsign_check = 1, seen.check_result = -1; }, 1},
      {"Y reached", [](LinkTest*) { link_params.max_links = 0; }, 1},
      {"no channel takes calls",
       [](LinkTest*) {
         for (int c = 1; c <= link_count; ++c) link_for_channel(c)->accept_port = kAcceptNone;
       },
       0},
  };
  for (const Case& c : cases) {
    c.setup(this);
    receive(from_peer(0x3F, Cr::Command));
    pass(0);
    pass(0);
    EXPECT_EQ(seen.events, (Events{{9, c.channel}})) << c.name;
    EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x1F, Cr::Response)})) << c.name;
    EXPECT_EQ(link(1)->state, 0) << c.name;
    EXPECT_EQ(active_links, 0) << c.name;
    EXPECT_EQ(seen.request_caller, stored(PEER)) << c.name;
    seen.events.clear();
    callsign_check = 0;
    link_params.max_links = 10;
    for (int ch = 1; ch <= link_count; ++ch) link(ch)->accept_port = kAcceptAnyPort;
  }
}

TEST_F(Receive, ConnectRequestNamesTheWayBackToTheCaller) {
  link_params.max_links = 0;
  receive(ax25(ME, PEER, {{"DB0AA", 1, true}, {"DB0BB", 2, true}}, 0x3F, Cr::Command));
  pass(0);
  Bytes path = stored({"DB0BB", 2});
  Bytes second = stored({"DB0AA", 1});
  path.insert(path.end(), second.begin(), second.end());
  path.push_back(0);
  EXPECT_EQ(seen.request_caller, stored(PEER));
  EXPECT_EQ(seen.request_path, path);
}

TEST_F(Receive, FewFreeBuffersRefuseConnectsAndStopMonitoring) {
  std::vector<Buffer*> held;
  while (buffer_pool.free_count > 200) held.push_back(buffer_get());
  receive(from_peer(0x03, Cr::Command, text("ui")));
  pass(0);
  EXPECT_TRUE(seen.monitored.empty());
  while (buffer_pool.free_count > 100) held.push_back(buffer_get());
  receive(from_peer(0x3F, Cr::Command));
  pass(0);
  EXPECT_EQ(seen.events, (Events{{9, 1}}));
  EXPECT_EQ(port_counters[0].frames_handed, 1);  // the DM
  for (Buffer* b : held) buffer_put(b);
}

TEST_F(Receive, FramesForNoLinkAreAnswered) {
  struct Case {
    const char* name;
    Bytes frame;
    std::vector<Bytes> answer;
  };
  const Case cases[] = {
      {"RR poll", from_peer(0x11, Cr::Command), {to_peer(0x1F, Cr::Response)}},
      {"I frame with poll", from_peer(0x10, Cr::Command, text("x")), {to_peer(0x1F, Cr::Response)}},
      {"I frame", from_peer(0x00, Cr::Command, text("x")), {}},
      {"DM", from_peer(0x0F, Cr::Response), {}},
  };
  for (const Case& c : cases) {
    // Every channel has a call of its own, so none answers the station address.
    for (int ch = 1; ch <= link_count; ++ch) set_stored(link(ch)->own_call, {"DL1ABC", ch});
    receive(c.frame);
    pass(0);
    pass(0);
    EXPECT_EQ(hexes(sent_frames()), hexes(c.answer)) << c.name;
  }
  // DISC to the station address while no channel answers it: UA.
  receive(from_peer(0x43, Cr::Command));
  pass(0);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x63, Cr::Response)}));
}

TEST_F(Receive, MonitorCopiesCarryAtMost256InformationBytes) {
  Bytes info(300, 'm');
  info[0] = 0xF0;
  receive(ax25(DEST, PEER, {}, 0x03, Cr::Command, info));
  pass(0);
  ASSERT_EQ(seen.monitored.size(), 1u);
  EXPECT_EQ(seen.monitored[0].size(), 14u + 1 + 1 + 256);
}

TEST_F(Receive, MalformedFramesAreNotMonitored) {
  std::vector<Addr> nine(9, {"DB0AA", 0, true});
  receive(ax25(DEST, PEER, nine, 0x03, Cr::Command, text("x")));
  receive(ax25(DEST, PEER, {}, 0x03, Cr::Command, text("x")));
  pass(0);
  EXPECT_EQ(seen.monitored.size(), 1u);
}

TEST_F(Receive, AbortedFramesAreFreedByTheNextPass) {
  port_rx_byte(port_call(0, 0x40));
  port_rx_byte(port_call(0, 1, true));
  EXPECT_EQ(queue_count(discard_queue), 1);
  pass(0);
  EXPECT_TRUE(queue_empty(discard_queue));
}

}  // namespace
