// The link timers on a driven time base: T1 and its retries, T3, the round-trip estimate,
// the wrap of the 16-bit time base, and DAMA slave mode.
#include <cstdlib>
#include <string>

#include "driver/link/frame.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"

namespace {

using Timers = LinkTest;

constexpr std::uint8_t I(int ns, int nr, bool p = false) {
  return static_cast<std::uint8_t>(ns * 2 + nr * 32 + (p ? 0x10 : 0));
}

TEST_F(Timers, RoundTripSmoothing) {
  struct Case {
    std::uint16_t rtt;
    std::uint16_t srt;
  };
  const Case cases[] = {{400, 268}, {100, 240},  {4, 250},    {5, 250},
                        {6, 234},   {2600, 250}, {2499, 531}, {2500, 250}};
  for (const Case& c : cases) {
    link(1)->srt_init = 250;
    link(1)->srt = 250;
    link(1)->rtt = c.rtt;
    link(1)->t1 = 99;
    link(1)->retries = 4;
    ack_step(link(1));
    EXPECT_EQ(link(1)->srt, c.srt) << "rtt " << c.rtt;
    EXPECT_EQ(link(1)->rtt, 0);
    EXPECT_EQ(link(1)->t1, 0);
    EXPECT_EQ(link(1)->retries, 0);
    EXPECT_EQ(link(1)->t3, 30000);
  }
}

TEST_F(Timers, T1ScalesWithTheDigipeaters) {
  set_stored(link(1)->path, {"DB0AA", 0});
  set_stored(link(1)->path + 7, {"DB0BB", 0});
  set_stored(link(1)->path + 14, {"DB0CC", 0});
  link(1)->path[21] = 0;
  link_scale_t1(link(1));
  EXPECT_EQ(link(1)->srt, 1750);
}

TEST_F(Timers, MeasuredRoundTripAdjustsT1) {
  connected_to_peer();
  host_send(1, "x");
  pass(0);
  pass(0);  // the I frame has been sent: T1 runs, the measurement starts
  EXPECT_EQ(link(1)->t1, 750);
  pass(399);
  receive(from_peer(0x21, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->srt, 268);  // (250 * 7 + 400) / 8
  EXPECT_EQ(link(1)->t1, 0);
}

TEST_F(Timers, UnansweredSabmFailsOnTheTwentiethExpiry) {
  connect(1, PEER);
  pass(0);
  sent_frames();
  int sabms = 0;
  for (int expiry = 1; expiry < 20; ++expiry) {
    pass(749);
    EXPECT_TRUE(sent_frames().empty()) << "expiry " << expiry;
    pass(1);  // 7.5 s after the transmission
    pass(0);
    std::vector<Bytes> sent = sent_frames();
    ASSERT_EQ(hexes(sent), hexes({to_peer(0x3F, Cr::Command)})) << "expiry " << expiry;
    ++sabms;
  }
  EXPECT_EQ(link(1)->retries, 19);
  EXPECT_TRUE(seen.events.empty());
  pass(750);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x53, Cr::Command)}));
  EXPECT_EQ(seen.events, (Events{{4, 1}}));
  EXPECT_EQ(link(1)->state, 0);
  EXPECT_EQ(active_links, 0);
}

TEST_F(Timers, T1ResendsShortFramesAsPollThenPollsWithRr) {
  connected_to_peer();
  host_send(1, std::string(40, 'd'));
  pass(0);
  pass(0);
  Bytes data = text(std::string(40, 'd'));
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(0, 0), Cr::Command, data)}));
  for (int retry = 1; retry <= 2; ++retry) {
    pass(750);
    pass(0);
    EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(I(0, 0, true), Cr::Command, data)}))
        << "retry " << retry;
    EXPECT_EQ(link(1)->state, 4);
    EXPECT_EQ(link(1)->vs, 1);
  }
  pass(750);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x11, Cr::Command)}));
  EXPECT_EQ(link(1)->state, 6);
  // The answer with F acknowledges the frame and ends the recovery.
  receive(from_peer(0x31, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(link(1)->send_count, 0);
  EXPECT_EQ(link(1)->retries, 0);
}

TEST_F(Timers, LongFramesArePolledWithRrAtOnce) {
  connected_to_peer();
  host_send(1, std::string(80, 'd'));
  pass(0);
  pass(0);
  sent_frames();
  pass(750);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x11, Cr::Command)}));
  EXPECT_EQ(link(1)->state, 6);
  // An answer without F in recovery leaves the frame to be sent again.
  receive(from_peer(0x01, Cr::Response));
  pass(0);
  EXPECT_EQ(link(1)->state, 6);
  receive(from_peer(0x11, Cr::Response));  // F set, N(R) 0: nothing acknowledged
  pass(0);
  pass(0);
  EXPECT_EQ(link(1)->state, 4);
  EXPECT_EQ(hexes(sent_frames()),
            hexes({to_peer(I(0, 0), Cr::Command, text(std::string(80, 'd')))}));
}

TEST_F(Timers, QuietLinkIsPolledWhenT3RunsOut) {
  connected_to_peer();
  EXPECT_EQ(link(1)->t3, 30000);
  pass(29999);
  EXPECT_TRUE(sent_frames().empty());
  pass(1);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x11, Cr::Command)}));
  EXPECT_EQ(link(1)->state, 6);
}

TEST_F(Timers, TimeBaseWrapsWithoutLosingTicks) {
  time_base = 65530;
  l2_service();
  connect(1, PEER);
  pass(0);
  sent_frames();
  pass(749);
  EXPECT_EQ(time_base, 743);
  EXPECT_EQ(link(1)->t1, 1);
  pass(1);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_peer(0x3F, Cr::Command)}));
}

const Addr MASTER{"DB0DAM", 0, false, 0x40};  // reserved bit 5 cleared

Bytes from_master(std::uint8_t control, Cr cr, const Bytes& info = {}) {
  return ax25(ME, MASTER, {}, control, cr, info);
}
Bytes to_master(std::uint8_t control, Cr cr, const Bytes& info = {}) {
  return ax25(MASTER, ME, {}, control, cr, info);
}

class Dama : public Timers {
 protected:
  void SetUp() override {
    Timers::SetUp();
    connect(1, {"DB0DAM", 0});  // as the host stores a callsign
    pass(0);
    receive(from_master(0x73, Cr::Response));
    pass(0);
    ASSERT_EQ(link(1)->state, 4);
    sent_frames();
  }
};

TEST_F(Dama, FramesOfTheMasterSwitchThePortAndHoldOurFramesForItsPoll) {
  EXPECT_FALSE(port_in_dama(0));
  receive(from_master(I(0, 0), Cr::Command, text("hi")));
  pass(0);
  EXPECT_TRUE(port_in_dama(0));
  EXPECT_EQ(port_table[0].persistence, 255);
  EXPECT_EQ(port_table[0].persistence_setting, 32);
  EXPECT_EQ(port_link_params[0].dama_timeout, 120);
  EXPECT_EQ(link(1)->t2, 1);  // T2 towards a master is @T4
  // The master polled us with its frame: the answer leaves at once.
  pass(1);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()), hexes({to_master(0x21, Cr::Response)}));
  // Our data now waits on the port until the master polls again.
  host_send(1, "data");
  pass(1);
  pass(1);
  EXPECT_TRUE(sent_frames().empty());
  EXPECT_EQ(queue_count(tx_queue[0]), 1);
  EXPECT_EQ(dama_ports[0].frames_waiting, 1);
  receive(from_master(0x31, Cr::Command));  // RR poll, N(R) 1
  pass(1);
  pass(0);
  EXPECT_EQ(hexes(sent_frames()),
            hexes({to_master(I(0, 1), Cr::Command, text("data")), to_master(0x31, Cr::Response)}));
  EXPECT_TRUE(queue_empty(tx_queue[0]));
}

TEST_F(Dama, T1WaitsUntilTheMasterPolledAfterOurFrames) {
  receive(from_master(0x01, Cr::Command));
  pass(0);
  host_send(1, "data");
  pass(0);  // burst: held, T1 not running yet
  receive(from_master(0x11, Cr::Command));
  pass(1);  // poll: the frame and the answer leave
  pass(0);  // and come back as sent: T1 starts
  sent_frames();
  ASSERT_NE(link(1)->t1, 0);
  EXPECT_EQ(dama_ports[0].polled, 0);
  for (int i = 0; i < 100; ++i) pass(10);
  EXPECT_TRUE(sent_frames().empty());
  EXPECT_EQ(link(1)->retries, 0);
  // The next poll releases our answer; only the frame of the master after it lets T1 run out.
  receive(from_master(0x11, Cr::Command));
  pass(10);
  EXPECT_EQ(link(1)->retries, 0);
  receive(from_master(0x01, Cr::Command));
  pass(10);
  EXPECT_EQ(link(1)->retries, 1);
}

TEST_F(Dama, ModeEndsWhenTheMasterFallsSilent) {
  receive(from_master(0x01, Cr::Command));
  pass(0);
  ASSERT_TRUE(port_in_dama(0));
  link(1)->t3 = 0;
  for (int s = 0; s < 119; ++s) pass(100);
  EXPECT_TRUE(port_in_dama(0));
  EXPECT_EQ(port_link_params[0].dama_timeout, 1);
  pass(100);
  EXPECT_EQ(port_link_params[0].dama_timeout, 0);
  pass(0);
  EXPECT_FALSE(port_in_dama(0));
  EXPECT_EQ(port_table[0].persistence, 32);
}

TEST_F(Dama, ModeStaysWhileAnotherLinkUsesThePort) {
  receive(from_master(0x01, Cr::Command));
  pass(0);
  connect(2, PEER);
  link_clear(link(1));
  link(1)->state = 0;
  pass(0);
  EXPECT_TRUE(port_in_dama(0));
  EXPECT_EQ(port_link_params[0].dama_timeout, 120);
}

TEST_F(Dama, HeldFramesLeaveWhenTheModeEnds) {
  receive(from_master(0x01, Cr::Command));
  pass(0);
  dama_ports[0].polled = 0;
  host_send(1, "held");
  pass(0);
  EXPECT_EQ(queue_count(tx_queue[0]), 1);
  // The last link on the port ends: the mode ends with the next pass.
  link_clear(link(1));
  link(1)->state = 0;
  pass(0);
  EXPECT_FALSE(port_in_dama(0));
  EXPECT_TRUE(queue_empty(tx_queue[0]));
  pass(0);
  EXPECT_EQ(sent_frames().size(), 1u);
}

}  // namespace

namespace {

// DAMA mode on a KISS port tells the TNC its persistence.
class DamaKiss : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    setenv("ZIRKO_COM1", "/dev/null", 1);
    std::string spec = "KISS1";
    ASSERT_EQ(port_attach(spec.data()), kErrNone);
    kiss = &kiss_ports[0];
    kiss->line.resource.clear();  // a line that keeps what is sent
  }
  void TearDown() override {
    kiss_stop(kiss);
    port_table_clear();
    LinkTest::TearDown();
  }
  Bytes line_output() {
    Bytes out(kiss->line.out, kiss->line.out + kiss->line.out_len);
    kiss->line.out_len = 0;
    while (kiss_tx_ready(kiss)) {
      out.insert(out.end(), kiss->line.out, kiss->line.out + kiss->line.out_len);
      kiss->line.out_len = 0;
    }
    return out;
  }
  KissPort* kiss = nullptr;
};

TEST_F(DamaKiss, PersistenceFramesOnEnteringAndLeaving) {
  port_table[0].persistence = 40;
  dama_refresh(0);
  EXPECT_EQ(hex(line_output()), hex({0xC0, 0x02, 0xFF, 0xC0}));
  port_link_params[0].dama_timeout = 0;
  pass(0);
  EXPECT_FALSE(port_in_dama(0));
  EXPECT_EQ(hex(line_output()), hex({0xC0, 0x02, 0x28, 0xC0}));
}

}  // namespace
