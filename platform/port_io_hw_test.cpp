#include "platform/port_io_hw.h"

#include <gtest/gtest.h>

#include <cerrno>

// Only what can be checked without touching real ports: bad ranges are refused before ioperm,
// and nothing outside an opened range is ever read or written.
TEST(PortIoHw, RefusesBadRangesAndKeepsOffUnopenedAddresses) {
  errno = 0;
  EXPECT_FALSE(port_io_hw_open(0x150, 0));
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_FALSE(port_io_hw_open(0xFFFC, 8));
  EXPECT_EQ(errno, EINVAL);
  for (std::uint16_t a : {std::uint16_t{0x20}, std::uint16_t{0x150}, std::uint16_t{0x300}})
    EXPECT_EQ(port_io_hw_in(nullptr, a), 0xFF) << a;
  port_io_hw_out(nullptr, 0x21, 0x00);  // no range open: nothing happens
}
