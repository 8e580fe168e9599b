#include "platform/port_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/air_channel.h"

namespace {

struct Device {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::uint8_t value = 0x5A;
};

std::uint8_t device_in(void* ctx, std::uint16_t) {
  return static_cast<Device*>(ctx)->value;
}
void device_out(void* ctx, std::uint16_t a, std::uint8_t v) {
  static_cast<Device*>(ctx)->writes.emplace_back(a, v);
}

std::vector<std::uint32_t> divisors;
void on_divisor(std::uint32_t d) {
  divisors.push_back(d);
}

class PortIo : public ::testing::Test {
 protected:
  void SetUp() override {
    port_io_unmap_all();
    port_io_set_fallback(nullptr, nullptr, nullptr);
    divisors.clear();
  }
  void TearDown() override {
    port_io_unmap_all();
    port_io_set_fallback(nullptr, nullptr, nullptr);
    pit_set_listener(nullptr);
  }
};

TEST_F(PortIo, MapsRangesAndRefusesOverlaps) {
  Device a, b;
  EXPECT_TRUE(port_io_map(0x300, 4, device_in, device_out, &a));
  EXPECT_FALSE(port_io_map(0x303, 2, device_in, device_out, &b));
  EXPECT_FALSE(port_io_map(0x2FE, 3, device_in, device_out, &b));
  EXPECT_TRUE(port_io_map(0x304, 2, device_in, device_out, &b));
  b.value = 0x11;
  EXPECT_EQ(port_in(0x303), 0x5A);
  EXPECT_EQ(port_in(0x304), 0x11);
  EXPECT_EQ(port_in(0x306), 0xFF) << "nothing there";
  port_out(0x301, 7);
  ASSERT_EQ(a.writes.size(), 1u);
  EXPECT_EQ(a.writes[0], std::make_pair(std::uint16_t{0x301}, std::uint8_t{7}));
  port_io_unmap(0x300);
  EXPECT_EQ(port_in(0x300), 0xFF);
  EXPECT_TRUE(port_io_map(0x300, 4, device_in, device_out, &a));
}

TEST_F(PortIo, FallbackServesUnmappedAddressesButNeverTheSystemOnes) {
  Device real;
  port_io_set_fallback(device_in, device_out, &real);
  EXPECT_EQ(port_in(0x150), 0x5A);
  port_out(0x150, 1);
  for (std::uint16_t a : {0x20, 0x21, 0xA0, 0xA1, 0x40, 0x43, 0x61, 0xE4}) {
    port_out(a, 0x20);
    EXPECT_EQ(port_in(a), 0) << a;
  }
  EXPECT_EQ(real.writes.size(), 1u);
}

TEST_F(PortIo, DivisorReachesTheListenerLowByteFirst) {
  pit_set_listener(on_divisor);
  port_out(0x40, 83);
  EXPECT_TRUE(divisors.empty());
  port_out(0x40, 0);
  port_out(0x40, 0x2D);  // 1325 = 0x052D
  port_out(0x43, 0x36);  // a mode write starts the pair again
  port_out(0x40, 0x2D);
  port_out(0x40, 0x05);
  port_out(0x40, 0);
  port_out(0x40, 0);
  EXPECT_EQ(divisors, (std::vector<std::uint32_t>{83, 1325, 0}));
}

TEST_F(PortIo, AirLinesCarryKeyingAndLevelBetweenComAndLpt) {
  const std::string path = ::testing::TempDir() + "port_io_air_" + std::to_string(getpid());
  std::remove(path.c_str());
  ASSERT_TRUE(port_io_open_air_line(0x3F8, false, path.c_str()));
  ASSERT_TRUE(port_io_open_air_line(0x378, true, path.c_str()));
  EXPECT_FALSE(port_io_open_air_line(0x3F8, false, path.c_str())) << "addresses taken";
  const std::uint64_t t0 = air_now();

  // COM1 keys (RTS) with DTR high: LPT1 hears it in status bit 7.
  port_io_set_time(t0);
  port_out(0x3FC, 0x03);
  port_out(0x3FB, 0x43);
  EXPECT_EQ(port_in(0x3FC), 0x03);
  EXPECT_EQ(port_in(0x3FB), 0x43);
  port_io_set_time(t0 + kAirDelayNs);
  EXPECT_EQ(port_in(0x379), 0x80);
  port_io_set_time(t0 + 1000);
  port_out(0x3FC, 0x02);  // DTR low
  port_io_set_time(t0 + kAirDelayNs + 1000);
  EXPECT_EQ(port_in(0x379), 0x00);
  port_io_set_time(t0 + 2000);
  port_out(0x3FC, 0x01);  // released: quiet, LPT1 keeps what it heard
  port_io_set_time(t0 + kAirDelayNs + 3000);
  EXPECT_EQ(port_in(0x379), 0x00);

  // LPT1 keys (bit 7) with the level bit 6 set: COM1 hears it in CTS.
  port_io_set_time(t0 + 4000);
  port_out(0x378, 0xFF);
  EXPECT_EQ(port_in(0x378), 0xFF);
  port_io_set_time(t0 + kAirDelayNs + 4000);
  EXPECT_EQ(port_in(0x3FE), 0x10);
  port_io_set_time(t0 + 5000);
  port_out(0x378, 0xBF);
  port_io_set_time(t0 + kAirDelayNs + 5000);
  EXPECT_EQ(port_in(0x3FE), 0x00);
  port_io_set_time(0);

  port_io_close_air_line(0x3F8);
  port_io_close_air_line(0x378);
  EXPECT_EQ(port_in(0x3FE), 0xFF);
  std::remove(path.c_str());
}

TEST_F(PortIo, AirPathComesOnlyFromAnAirSetting) {
  setenv("ZIRKO_COM2", "air:/tmp/ch", 1);
  setenv("ZIRKO_LPT1", "/dev/ttyS0", 1);
  EXPECT_STREQ(port_io_air_path(false, 2), "/tmp/ch");
  EXPECT_EQ(port_io_air_path(true, 1), nullptr);
  setenv("ZIRKO_COM2", "air:", 1);
  EXPECT_EQ(port_io_air_path(false, 2), nullptr);
  EXPECT_EQ(port_io_air_path(false, 5), nullptr);
  unsetenv("ZIRKO_COM2");
  unsetenv("ZIRKO_LPT1");
}

}  // namespace
