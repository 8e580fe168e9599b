// Two channels of the same driver talking to each other through the loopback of their own
// frames: connect, data both ways, disconnect, with the host's events in order.
#include "driver/link/frame.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"

namespace {

using Loopback = LinkTest;

const Addr CH2{"DL1ABC", 2};

TEST_F(Loopback, ChannelOneTalksToChannelTwo) {
  set_stored(link(2)->own_call, CH2);
  connect(1, CH2);
  EXPECT_EQ(active_links, 1);
  pass();
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(2)->state, 4);
  EXPECT_EQ(active_links, 2);
  EXPECT_EQ(seen.events, (std::vector<std::pair<int, int>>{{1, 2}, {1, 1}}));
  EXPECT_EQ(Bytes(link(2)->partner_call, link(2)->partner_call + 7), stored(ME));

  host_send(1, "hello two");
  host_send(2, "hello one");
  host_send(2, "and more");
  current_link = link(3);  // the host's selection survives the passes
  for (int i = 0; i < 40; ++i) pass();
  EXPECT_EQ(current_link, link(3));
  EXPECT_EQ(seen.data[2], "hello two");
  EXPECT_EQ(seen.data[1], "hello oneand more");
  for (int c : {1, 2}) {
    EXPECT_EQ(link(c)->send_count, 0) << c;
    EXPECT_EQ(link(c)->va, link(c)->vs) << c;
    EXPECT_EQ(link(c)->t1, 0) << c;
    EXPECT_EQ(link(c)->state, 4) << c;
  }
  EXPECT_EQ(link(1)->vs, 1);
  EXPECT_EQ(link(2)->vr, 1);
  EXPECT_EQ(link(1)->vr, 2);

  link_disconnect(link(1));
  pass();  // DISC goes out
  EXPECT_EQ(link(1)->state, 3);
  pass();  // and is answered
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(link(2)->state, 0);
  EXPECT_EQ(active_links, 0);
  EXPECT_EQ(seen.events, (std::vector<std::pair<int, int>>{{1, 2}, {1, 1}, {2, 2}, {2, 1}}));
  // The channel that was called goes back to answering the station address.
  EXPECT_EQ(link(2)->own_call[0], 0);
}

TEST_F(Loopback, ACallToTheOwnAddressConnectsTheChannelWithItself) {
  connect(1, ME);
  pass();
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(seen.events, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(active_links, 1);
}

TEST_F(Loopback, WithoutLoopbackOwnFramesOnlyReachTheMonitor) {
  link_params.loopback = 0;
  set_stored(link(2)->own_call, CH2);
  connect(1, CH2);
  pass();
  EXPECT_EQ(link(2)->state, 0);
  EXPECT_EQ(link(1)->state, 1);
  EXPECT_EQ(seen.monitored.size(), 1u);
  EXPECT_NE(link(1)->t1, 0);
}

}  // namespace
