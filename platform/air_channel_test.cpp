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
