// T1 on a KISS port starts when the TNC will have sent the frame, not when it was handed over.
#include <cstdlib>
#include <string>

#include "driver/link/control_field.h"
#include "driver/link/frame.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"
#include "driver/ports/air_time.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"

namespace {

class AirTime : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    setenv("ZIRKO_COM1", "/dev/null", 1);
    std::string spec = "KISS1";
    ASSERT_EQ(port_attach(spec.data()), kErrNone);
    kiss = &kiss_ports[0];
    kiss->line.resource = "tcp:127.0.0.1:1";  // no CRC offer; the line keeps what is sent
    kiss_start(kiss);
    kiss->line.resource.clear();
    drain();
  }
  void TearDown() override {
    kiss_stop(kiss);
    port_table_clear();
    unsetenv("ZIRKO_COM1_AIRRATE");
    LinkTest::TearDown();
  }
  // The TNC takes every byte the port has for it.
  void drain() {
    kiss->line.out_len = 0;
    while (kiss_tx_ready(kiss)) kiss->line.out_len = 0;
  }
  // A pass of the driver after `ticks`, the TNC taking what it was handed, and a pass that
  // sees it sent.
  void step(std::uint16_t ticks = 0) {
    pass(ticks);
    drain();
    pass(0);
    drain();
  }
  KissPort* kiss = nullptr;
};

TEST_F(AirTime, T1WaitsForTheAirTimeOfTheSabm) {
  struct Case {
    const char* rate;
    std::uint16_t air_wait;  // TXDELAY 25 + 6 slots of 10 (P 32) + the frame + TXTAIL 1
  };
  for (const Case& c : {Case{"1200", 25 + 60 + 14 + 1}, Case{"0", 0}}) {
    setenv("ZIRKO_COM1_AIRRATE", c.rate, 1);
    kiss_start(kiss);
    drain();
    connect(1, PEER);
    drain();  // the SABM (15 bytes) reaches the TNC now
    pass(0);
    EXPECT_EQ(link(1)->t1, 750) << c.rate;
    EXPECT_EQ(link(1)->air_wait, c.air_wait) << c.rate;
    // While the TNC is still sending, neither T1 nor the round trip runs.
    pass(c.air_wait);
    EXPECT_EQ(link(1)->t1, 750) << c.rate;
    EXPECT_EQ(link(1)->rtt, 1) << c.rate;
    pass(740);
    EXPECT_EQ(link(1)->t1, 10) << c.rate;
    EXPECT_EQ(link(1)->retries, 0) << c.rate;
    link_clear(link(1));
    link(1)->state = 0;
    sent_frames();
  }
}

TEST_F(AirTime, NewFramesOfAModulo128LinkWaitUntilThePartnersKeyUpIsOver) {
  port_link_params[0].window128 = 4;
  receive(from_peer(kCtrlSABME | kPollFinal, Cr::Command));
  pass(0);
  for (const char* s : {"a", "b", "c", "d", "e", "f"}) host_send(1, s);
  step();
  ASSERT_EQ(sent_frames().size(), 5u) << "UA and a window of four";
  // One key-up of the partner: two SREJs and an RR, a short frame's air time apart (14 ticks at
  // 1200 bit/s). The frames asked for go out as each SREJ comes, new ones only once the air
  // has been quiet for two short frames (28 ticks).
  receive(s128(true, kCtrlSREJ, 0, true, Cr::Response));
  step();
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 0, 0, false, text("a"))}));
  pass(14);
  receive(s128(true, kCtrlSREJ, 2, false, Cr::Response));
  step();
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 2, 0, false, text("c"))}));
  pass(14);
  receive(s128(true, kCtrlRR, 2, false, Cr::Response));
  step();
  step(27);
  EXPECT_EQ(hexes(sent_frames()), hexes({})) << "the window has room, but the key-up may go on";
  step(1);
  step();
  EXPECT_EQ(hexes(sent_frames()),
            hexes({i128(false, 4, 0, false, text("e")), i128(false, 5, 0, true, text("f"))}))
      << "after frames sent again, the last frame of the key-up polls";
}

TEST_F(AirTime, AnRrThatStillLacksAFrameOnTheAirGetsItAgainAtOnce) {
  port_link_params[0].window128 = 4;
  receive(from_peer(kCtrlSABME | kPollFinal, Cr::Command));
  pass(0);
  // The partner offers selective reject.
  receive(from_peer(kCtrlXID | kPollFinal, Cr::Command,
                    {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, 0x04, 0x08, 0x00}));
  for (const char* s : {"a", "b", "c", "d"}) host_send(1, s);
  step(30);  // after the partner's key-up
  step();
  ASSERT_EQ(link(1)->srej, 1);
  ASSERT_EQ(link(1)->vs, 4);
  sent_frames();
  const auto until_on_the_air = [this] {
    for (int i = 0; i < 30 && port_air_wait(0) != 0; ++i) step(10);
    ASSERT_EQ(port_air_wait(0), 0);
    step(40);
  };
  until_on_the_air();
  // Frame 1 was lost. The partner heard the rest and asks for it once (SREJ) and, in the same
  // key-up, says what it lacks (RR 1): frame 1 goes out once, not twice.
  receive(s128(true, kCtrlSREJ, 1, false, Cr::Response));
  receive(s128(true, kCtrlRR, 1, false, Cr::Response));
  step();
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 1, 0, false, text("b"))}));
  // The key-up over, with no room for new frames, zirko asks for the partner's state.
  step(40);
  step();
  EXPECT_EQ(hexes(sent_frames()), hexes({s128(false, kCtrlRR, 0, true, Cr::Command)}));
  // An answer while frame 1 may still be on its way tells nothing.
  receive(s128(true, kCtrlRR, 1, true, Cr::Response));
  step();
  EXPECT_EQ(hexes(sent_frames()), hexes({})) << "the frame may not be on the air yet";
  // Once the TNC has sent it, the partner's next key-up still lacks frame 1: it was lost again,
  // and goes out at once, without waiting for T1.
  until_on_the_air();
  sent_frames();
  ASSERT_NE(link(1)->t1, 0);
  receive(s128(true, kCtrlRR, 1, false, Cr::Response));
  step();
  EXPECT_EQ(hexes(sent_frames()), hexes({i128(false, 1, 0, false, text("b"))}));
  EXPECT_EQ(link(1)->state, 4);
}

}  // namespace
