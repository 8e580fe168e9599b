// The BIOS ticks an idle driver slept across, run at once on waking, drive the real link layer
// exactly as the same ticks one by one: timers run out on the same ticks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/core/resident_test_fixture.h"
#include "driver/link/link_block.h"
#include "driver/ports/port_time.h"
#include "driver/ports/timer_tick.h"

namespace {

// Two links of a driver with 10 channels: channel 1 waits for an acknowledgement (T1 runs,
// the round trip is being measured), channel 2 is quiet (T3 runs).
void start_driver() {
  start_resident_driver();
  LinkBlock* waiting = link_for_channel(1);
  waiting->state = 4;
  waiting->t1 = 137;
  waiting->rtt = 1;
  waiting->t3 = 0;
  LinkBlock* quiet = link_for_channel(2);
  quiet->state = 4;
  quiet->t3 = 251;
  active_links = 2;
}

// What the ticks leave behind: time, and each link's state, timers, round trip and retries.
std::string snapshot() {
  std::ostringstream s;
  s << "time " << time_base << " countdown " << service_countdown;
  for (int c = 1; c <= 2; ++c) {
    const LinkBlock* l = link_for_channel(c);
    s << " | " << c << ": state " << int{l->state} << " t1 " << l->t1 << " t2 " << l->t2 << " t3 "
      << l->t3 << " rtt " << l->rtt << " retries " << int{l->retries};
  }
  return s.str();
}

TEST(TickCatchUp, LinkTimersRunOutOnTheSameTicksWhenTicksComeInBatches) {
  start_driver();
  std::vector<std::string> plain{snapshot()};
  for (int i = 0; i < 120; ++i) {
    bios_user_tick();
    plain.push_back(snapshot());
  }
  // Both timers ran out on the way (the state of channel 1 and 2 changed).
  ASSERT_NE(plain.front().substr(plain.front().find('|')),
            plain.back().substr(plain.back().find('|')));
  ASSERT_EQ(link_for_channel(1)->retries, 1) << "T1 ran out once";

  start_driver();
  int done = 0;
  for (int batch : {3, 18, 1, 7, 18, 2, 5, 18, 11, 9, 18, 10}) {
    bios_ticks_passed(static_cast<std::uint64_t>(batch));
    done += batch;
    ASSERT_LE(done, 120);
    EXPECT_EQ(snapshot(), plain[static_cast<std::size_t>(done)]) << "after " << done << " ticks";
  }
  EXPECT_EQ(done, 120);
}

}  // namespace
