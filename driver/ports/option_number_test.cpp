#include "driver/ports/option_number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(std::string text, int count) {
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) fields.push_back(next_field(i == 0 ? text.data() : nullptr));
  return fields;
}

TEST(NextField, SplitsAtColonsAndKeepsEmptyFields) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split("KISS1:2F8:3", 4), (V{"KISS1", "2F8", "3", ""}));
  EXPECT_EQ(split("2400::19200:", 5), (V{"2400", "", "19200", "", ""}));
  EXPECT_EQ(split("", 2), (V{"", ""}));
  EXPECT_EQ(split(":", 3), (V{"", "", ""}));
}

TEST(ParseOptionNumber, DigitsRadixAndRange) {
  struct Case {
    int radix;
    const char* text;
    std::int32_t value;
  };
  for (Case c :
       {Case{10, "", 0}, Case{10, "9600", 9600}, Case{16, "3F8", 0x3F8}, Case{16, "FFFF", 65535},
        Case{10, "65535", 65535}, Case{10, "65536", kBadNumber}, Case{16, "10000", kBadNumber},
        Case{10, "0", kBadNumber}, Case{16, "000", kBadNumber}, Case{10, "3F8", kBadNumber},
        Case{16, "3f8", kBadNumber}, Case{10, "12 ", kBadNumber}, Case{10, "-1", kBadNumber},
        Case{10, "007", 7}, Case{10, "99999999999999999999", kBadNumber}}) {
    EXPECT_EQ(parse_option_number(c.radix, c.text), c.value) << c.text << " in radix " << c.radix;
  }
}

}  // namespace
