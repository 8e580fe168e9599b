#include "splitter/recog/name_format.h"

#include <gtest/gtest.h>

namespace {

TEST(NameFormat, SaveAndBackNamesTakeExactlyOneIntegerConversion) {
  for (const char* good : {"/home/qx/cap%02d.txt", "cap%d", "%%%-3.2x%%", "c%+ 05u.old", "%X"}) {
    EXPECT_TRUE(int_name_format_ok(good)) << good;
  }
  for (const char* bad : {"", "cap.txt", "%d%d", "%s", "%n", "%*d", "%ld", "%1234d", "%.5555d",
                          "cap%", "%p", "%%d%"}) {
    EXPECT_FALSE(int_name_format_ok(bad)) << bad;
  }
}

TEST(NameFormat, PrintFormatsTakeAStringThenAtMostOneInteger) {
  for (const char* good : {"%s", "%s.%02d", "%-8.8s%%%03x", "x%sy"}) {
    EXPECT_TRUE(print_format_ok(good)) << good;
  }
  for (const char* bad : {"", "plain", "%d%s", "%s%s", "%s%d%d", "%s%n", "%s%c", "%10000s"}) {
    EXPECT_FALSE(print_format_ok(bad)) << bad;
  }
}

TEST(NameFormat, FormatsOnlyAcceptedFormatsAndOnlyWhenTheResultFits) {
  char out[16];
  EXPECT_TRUE(format_int_name(out, sizeof out, "cap%02d.txt", 5));
  EXPECT_STREQ(out, "cap05.txt");
  EXPECT_FALSE(format_int_name(out, sizeof out, "cap%s", 5));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(format_int_name(out, sizeof out, "%020d", 5));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(format_print_name(out, sizeof out, "%s.%03d", "prog", 3));
  EXPECT_STREQ(out, "prog.003");
  EXPECT_TRUE(format_print_name(out, sizeof out, "%s", "prog", 3));
  EXPECT_STREQ(out, "prog");
  EXPECT_FALSE(format_print_name(out, sizeof out, "%s%s", "prog", 3));
}

}  // namespace
