#include "splitter/cli/date_code.h"

#include <gtest/gtest.h>

namespace vex {
namespace {

MonthNames sample_months() {
  MonthNames months{};
  const char* texts[12] = {"jan januar",      "feb februar",
                           "mar maerz march", "apr april",
                           "mai may",         "jun juni june",
                           "jul juli july",   "aug august",
                           "sep september",   "okt oct oktober october",
                           "nov november",    "dez dec dezember december"};
  for (int i = 0; i < 12; ++i) months.text[i] = texts[i];
  return months;
}

TEST(MonthCode, FindsTheMonthContainingTheText) {
  MonthNames months = sample_months();
  EXPECT_EQ(month_code("Jun", months), '6');
  EXPECT_EQ(month_code("NOV", months), 'b');
  EXPECT_EQ(month_code("december", months), 'c');
  EXPECT_EQ(month_code("xyz", months), 'z');
  EXPECT_EQ(month_code("", months), '1');
  MonthNames sparse{};
  sparse.text[2] = "mar";
  EXPECT_EQ(month_code("", sparse), '3');
  EXPECT_EQ(month_code("jan", sparse), 'z');
}

TEST(DateCode, ReadsEachDateType) {
  MonthNames months = sample_months();
  struct Case {
    const char* date;
    int type;
    const char* code;
  };
  const Case cases[] = {
      {"30.06.93", 0, "630"}, {"0", 0, "101"},  {"3006", 0, "630"},  {"junk", 0, "000"},
      {"5 Nov", 1, "b05"},    {"0", 1, "101"},  {"24Dec", 1, "c24"}, {"5 Xyz", 1, "z05"},
      {"12/24", 2, "c24"},    {"0", 2, "101"},  {"0724", 2, "724"},  {"931224", 3, "c24"},
      {"0", 3, "101"},        {"9312", 3, "c"}, {"30.06.93", 7, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(date_code(c.date, c.type, months), c.code) << c.date;
}

TEST(DateCode, TakesTodayFromTheClockText) {
  MonthNames months = sample_months();
  EXPECT_EQ(date_code_of_clock("Wed Jun 30 21:49:08 1993", months), "630");
  EXPECT_EQ(date_code_of_clock("Sun Dec  6 01:02:03 2026", months), "c06");
}

}  // namespace
}  // namespace vex
