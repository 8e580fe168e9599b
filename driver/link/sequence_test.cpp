#include "driver/link/sequence.h"

#include <gtest/gtest.h>

#include "driver/link/frame.h"

namespace {

LinkBlock block(int modulus, int va, int vs) {
  LinkBlock link{};
  link.modulus = static_cast<std::uint8_t>(modulus);
  link.va = static_cast<std::uint8_t>(va);
  link.vs = static_cast<std::uint8_t>(vs);
  return link;
}

TEST(Sequence, WindowArithmeticWrapsAtTheModulus) {
  struct Case {
    int modulus, va, vs, nr;
    int outstanding, acked;
    bool in_window;
  };
  const Case cases[] = {
      {8, 0, 0, 0, 0, 0, true},        {8, 0, 0, 1, 0, 1, false},
      {8, 6, 1, 0, 3, 2, true},        {8, 6, 1, 1, 3, 3, true},
      {8, 6, 1, 2, 3, 4, false},       {8, 6, 1, 5, 3, 7, false},
      {8, 1, 0, 0, 7, 7, true},        {128, 120, 3, 2, 11, 10, true},
      {128, 120, 3, 4, 11, 12, false}, {128, 0, 127, 127, 127, 127, true},
  };
  for (const Case& c : cases) {
    const LinkBlock link = block(c.modulus, c.va, c.vs);
    const std::string name = "mod " + std::to_string(c.modulus) + " va " + std::to_string(c.va) +
                             " vs " + std::to_string(c.vs) + " nr " + std::to_string(c.nr);
    EXPECT_EQ(seq_outstanding(&link), c.outstanding) << name;
    EXPECT_EQ(frames_acked(&link, c.nr), c.acked) << name;
    EXPECT_EQ(nr_in_window(&link, c.nr), c.in_window) << name;
  }
  const LinkBlock eight = block(8, 0, 0);
  EXPECT_EQ(seq_next(&eight, 6), 7);
  EXPECT_EQ(seq_next(&eight, 7), 0);
  const LinkBlock wide = block(128, 0, 0);
  EXPECT_EQ(seq_next(&wide, 7), 8);
  EXPECT_EQ(seq_next(&wide, 127), 0);
}

TEST(Sequence, ControlBytesCarryTheNumbersInTheirBits) {
  EXPECT_EQ(i_control(3, 5), 0xA6);
  EXPECT_EQ(s_control(kCtrlREJ, 7), 0xE9);
  for (int ns = 0; ns < 8; ++ns) {
    for (int nr = 0; nr < 8; ++nr) {
      const std::uint8_t c = i_control(ns, nr) | kPollFinal;
      EXPECT_EQ(control_ns(c), ns);
      EXPECT_EQ(control_nr(c), nr);
    }
  }
}

}  // namespace
