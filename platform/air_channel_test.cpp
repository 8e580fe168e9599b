#include "platform/air_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t kMs = 1'000'000;

class AirChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "air_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path_.c_str());
    unsetenv("ZIRKO_AIR_LOSS");
    unsetenv("ZIRKO_AIR_NOISE");
  }
  void TearDown() override {
    for (AirChannel& ch : open_) air_close(&ch);
    std::remove(path_.c_str());
  }
  AirChannel* open_channel() {
    AirChannel& ch = open_[count_++];
    EXPECT_TRUE(air_open(&ch, path_.c_str()));
    return &ch;
  }
  std::string path_;
  AirChannel open_[kAirSlots + 1] = {};
  int count_ = 0;
};

TEST_F(AirChannelTest, OneKeyedTransmitterIsHeardAfterTheDelay) {
  AirChannel* tx = open_channel();
  AirChannel* rx = open_channel();
  const std::uint64_t t0 = air_now();
  air_transmit(tx, t0, true, true);
  air_transmit(tx, t0 + 1 * kMs, true, false);
  air_transmit(tx, t0 + 2 * kMs, true, true);
  EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs - 1));  // not yet on the air: quiet, as before
  EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs));
  EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs + 1 * kMs + 500));
  EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs + 2 * kMs));
  // Earlier instants are answered from the ring as well.
  EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs + 1 * kMs));
  // The transmitter does not hear itself.
  EXPECT_FALSE(air_hear(tx, t0 + kAirDelayNs));
}

TEST_F(AirChannelTest, QuietChannelKeepsTheLastHeardLevel) {
  AirChannel* tx = open_channel();
  AirChannel* rx = open_channel();
  const std::uint64_t t0 = air_now();
  air_transmit(tx, t0, true, true);
  air_transmit(tx, t0 + 1 * kMs, false, true);
  air_transmit(tx, t0 + 2 * kMs, false, false);  // an unkeyed level change is not on the air
  EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs));
  EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs + 3 * kMs));
  air_transmit(tx, t0 + 4 * kMs, true, false);
  EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs + 4 * kMs));
  air_transmit(tx, t0 + 5 * kMs, false, false);
  EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs + 6 * kMs));
}

TEST_F(AirChannelTest, TwoKeyedTransmittersAreNoise) {
  AirChannel* a = open_channel();
  AirChannel* b = open_channel();
  AirChannel* rx = open_channel();
  const std::uint64_t t0 = air_now();
  air_transmit(a, t0, true, true);
  air_transmit(b, t0, true, true);
  int ones = 0;
  int changes = 0;
  bool previous = air_hear(rx, t0 + kAirDelayNs);
  for (int i = 0; i < 1000; ++i) {
    bool level = air_hear(rx, t0 + kAirDelayNs + static_cast<std::uint64_t>(i) * 69'444);
    ones += level;
    changes += level != previous;
    previous = level;
  }
  // Both send a steady 1, yet the receiver hears a level that keeps changing.
  EXPECT_GT(ones, 300);
  EXPECT_LT(ones, 700);
  EXPECT_GT(changes, 300);
  // Once b lets go, a is heard clearly again.
  air_transmit(b, t0 + 100 * kMs, false, true);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs + 100 * kMs + static_cast<std::uint64_t>(i) * kMs));
  // b, keyed alone against a, hears a alone: its own transmitter does not count.
  air_transmit(b, t0 + 200 * kMs, true, false);
  EXPECT_TRUE(air_hear(b, t0 + kAirDelayNs + 201 * kMs));
}

// A transmitter that writes its changes late (its process was held back) after a receiver
// has heard those instants: the receiver never hears them, unless it waits for that
// transmitter's record, which is what air_ready_until tells it to do.
TEST_F(AirChannelTest, ReceiverThatWaitsHearsALateTransmitter) {
  AirChannel* tx = open_channel();
  AirChannel* waiting = open_channel();
  AirChannel* hasty = open_channel();
  const std::uint64_t t0 = air_now();
  EXPECT_EQ(air_ready_until(waiting, t0), UINT64_MAX) << "nobody says how far it is: no waiting";
  air_advance(tx, t0);  // recorded (quiet) up to t0, and nothing more yet
  EXPECT_EQ(air_ready_until(waiting, t0 + 30 * kMs), t0 + kAirDelayNs);
  EXPECT_EQ(air_ready_until(tx, t0 + 30 * kMs), UINT64_MAX) << "its own record is not waited for";
  // One receiver does not wait: it hears a quiet channel up to 30 ms.
  for (std::uint64_t t = t0; t <= t0 + 30 * kMs; t += kMs) EXPECT_FALSE(air_hear(hasty, t));
  // Then the transmitter, held back until now, records a transmission of 1 to 5 ms.
  air_transmit(tx, t0 + 1 * kMs, true, true);
  air_transmit(tx, t0 + 2 * kMs, true, false);
  air_transmit(tx, t0 + 3 * kMs, true, true);
  air_transmit(tx, t0 + 5 * kMs, false, true);
  air_advance(tx, t0 + 40 * kMs);
  EXPECT_EQ(air_ready_until(waiting, t0 + 50 * kMs), t0 + 40 * kMs + kAirDelayNs);
  // The receiver that waited hears all of it, each instant after the delay.
  EXPECT_FALSE(air_hear(waiting, t0 + kAirDelayNs));
  EXPECT_TRUE(air_hear(waiting, t0 + 1 * kMs + kAirDelayNs));
  EXPECT_FALSE(air_hear(waiting, t0 + 2 * kMs + kAirDelayNs));
  EXPECT_TRUE(air_hear(waiting, t0 + 3 * kMs + kAirDelayNs));
  EXPECT_TRUE(air_hear(waiting, t0 + 6 * kMs + kAirDelayNs));  // quiet again, level kept
  // The other one had passed those instants: it never hears the transmission.
  for (std::uint64_t t = t0 + 31 * kMs; t <= t0 + 50 * kMs; t += kMs)
    EXPECT_FALSE(air_hear(hasty, t));
}

// The waiting has its bounds: a transmitter further behind than kAirWaitNs (a stopped
// process), one that has closed, and one that has not said yet are not waited for; the least
// record of those that count sets the limit.
TEST_F(AirChannelTest, WaitingIsForLiveTransmittersNotTooFarBehind) {
  AirChannel* slow = open_channel();
  AirChannel* quick = open_channel();
  AirChannel* rx = open_channel();
  open_channel();  // never says how far it is
  const std::uint64_t t0 = air_now();
  air_advance(slow, t0);
  air_advance(quick, t0 + 5 * kMs);
  EXPECT_EQ(air_ready_until(rx, t0 + 10 * kMs), t0 + kAirDelayNs);
  EXPECT_EQ(air_ready_until(rx, t0 + kAirWaitNs), t0 + kAirDelayNs);
  EXPECT_EQ(air_ready_until(rx, t0 + kAirWaitNs + 1), t0 + 5 * kMs + kAirDelayNs)
      << "the slow one is left behind";
  EXPECT_EQ(air_ready_until(rx, t0 + 5 * kMs + kAirWaitNs + 1), UINT64_MAX);
  air_close(slow);
  EXPECT_EQ(air_ready_until(rx, t0 + 10 * kMs), t0 + 5 * kMs + kAirDelayNs);
  air_advance(quick, t0 + 2 * kMs);  // a record never goes back
  EXPECT_EQ(air_ready_until(rx, t0 + 10 * kMs), t0 + 5 * kMs + kAirDelayNs);
  // What it promised holds: a change it makes late is recorded after its record.
  air_transmit(quick, t0 + 1 * kMs, true, true);
  EXPECT_FALSE(air_hear(rx, t0 + 5 * kMs + kAirDelayNs));
  EXPECT_TRUE(air_hear(rx, t0 + 5 * kMs + 1 + kAirDelayNs));
}

TEST_F(AirChannelTest, ClosingReleasesTheTransmitterAndTheSlot) {
  AirChannel* tx = open_channel();
  AirChannel* rx = open_channel();
  const std::uint64_t t0 = air_now();
  air_transmit(tx, t0, true, true);
  air_close(tx);  // keyed until closed, then quiet
  EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs));
  AirChannel* next = open_channel();
  EXPECT_EQ(next->slot, 0);
  air_transmit(next, air_now(), true, false);
  EXPECT_FALSE(air_hear(rx, air_now() + kAirDelayNs));
}

TEST_F(AirChannelTest, AllSlotsTakenAndForeignFilesAreRefused) {
  for (int i = 0; i < kAirSlots; ++i) open_channel();
  AirChannel extra{};
  EXPECT_FALSE(air_open(&extra, path_.c_str()));
  EXPECT_EQ(errno, EBUSY);

  const std::string other = path_ + ".txt";
  FILE* f = std::fopen(other.c_str(), "w");
  std::fputs("not a channel", f);
  std::fclose(f);
  EXPECT_FALSE(air_open(&extra, other.c_str()));
  EXPECT_EQ(errno, EINVAL);
  std::remove(other.c_str());
  EXPECT_FALSE(air_open(&extra, ::testing::TempDir().c_str()));  // a directory
}

TEST_F(AirChannelTest, LossBlanksWholeTransmissions) {
  setenv("ZIRKO_AIR_LOSS", "100", 1);
  AirChannel* tx = open_channel();
  unsetenv("ZIRKO_AIR_LOSS");
  AirChannel* rx = open_channel();
  const std::uint64_t t0 = air_now();
  air_transmit(tx, t0, true, true);
  air_transmit(tx, t0 + 1 * kMs, true, false);
  air_transmit(tx, t0 + 2 * kMs, true, true);
  air_transmit(tx, t0 + 3 * kMs, false, true);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs + static_cast<std::uint64_t>(i) * kMs));
}

TEST_F(AirChannelTest, NoiseBurstsReachOnlyTheReceiverThatAsksForThem) {
  AirChannel* tx = open_channel();
  AirChannel* clean = open_channel();
  setenv("ZIRKO_AIR_NOISE", "1000", 1);  // noise all the time
  AirChannel* noisy = open_channel();
  unsetenv("ZIRKO_AIR_NOISE");
  const std::uint64_t t0 = air_now();
  air_transmit(tx, t0, true, true);
  int clean_ones = 0;
  int noisy_ones = 0;
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t t = t0 + kAirDelayNs + static_cast<std::uint64_t>(i) * 69'444;
    clean_ones += air_hear(clean, t);
    noisy_ones += air_hear(noisy, t);
  }
  EXPECT_EQ(clean_ones, 1000);
  EXPECT_LT(noisy_ones, 700);
}

}  // namespace

namespace {

// Another process cuts the file to nothing, or writes over it: the openings notice it at their
// next access (no fault), open the channel afresh and hear each other again; one that cannot
// open it again goes off the air.
TEST_F(AirChannelTest, CutOrOverwrittenFileIsOpenedAfresh) {
  AirChannel* tx = open_channel();
  AirChannel* rx = open_channel();
  struct Change {
    const char* name;
    void (*apply)(const std::string& path);
  };
  const Change changes[] = {
      {"cut", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }},
      {"cut half",
       [](const std::string& p) {
         struct stat st {};
         ASSERT_EQ(stat(p.c_str(), &st), 0);
         ASSERT_EQ(truncate(p.c_str(), st.st_size / 2), 0);
       }},
      {"overwritten",
       [](const std::string& p) {
         struct stat st {};
         ASSERT_EQ(stat(p.c_str(), &st), 0);
         std::string garbage(static_cast<size_t>(st.st_size), '\x5A');
         FILE* f = std::fopen(p.c_str(), "r+");
         ASSERT_NE(f, nullptr);
         std::fwrite(garbage.data(), 1, garbage.size(), f);
         std::fclose(f);
       }},
  };
  struct stat whole {};
  ASSERT_EQ(stat(path_.c_str(), &whole), 0);
  // What the openings do not touch themselves is looked at every few thousand accesses.
  auto run_a_while = [&] {
    for (int i = 0; i < 5000; ++i) {
      air_check(tx);
      air_check(rx);
    }
  };
  for (const Change& c : changes) {
    usleep(20000);  // past the instants of the round before
    c.apply(path_);
    run_a_while();
    const std::uint64_t t0 = air_now();
    air_transmit(tx, t0, true, true);
    EXPECT_TRUE(air_hear(rx, t0 + kAirDelayNs + 3 * kMs)) << c.name;
    air_transmit(tx, t0 + 5 * kMs, true, false);
    EXPECT_FALSE(air_hear(rx, t0 + kAirDelayNs + 8 * kMs)) << c.name;
    air_transmit(tx, t0 + 10 * kMs, false, false);
    EXPECT_TRUE(air_check(tx)) << c.name;
    struct stat now {};
    ASSERT_EQ(stat(path_.c_str(), &now), 0);
    EXPECT_EQ(now.st_size, whole.st_size) << c.name;
  }
  // The path made a directory: the channel cannot be had again and the openings go off the air.
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  run_a_while();
  air_transmit(tx, air_now(), true, true);
  EXPECT_FALSE(air_check(tx));
  EXPECT_FALSE(air_hear(rx, air_now() + kAirDelayNs + kMs));
  air_close(tx);
  air_close(rx);
  rmdir(path_.c_str());
}

}  // namespace
