#include "splitter/recog/line_window.h"

#include <string>
#include <vector>

#include "splitter/recog/recog_fixture.h"

namespace {

using LineWindowTest = RecogFixture;

TEST_F(LineWindowTest, ShowsTheNextNineLinesAndMissingLinesPastTheEnd) {
  capture("l0\r\nl1\r\nl2\nl3");
  ASSERT_STREQ(advance(), "l0\r\n");
  EXPECT_STREQ(window_line(1), "l1\r\n");
  EXPECT_STREQ(window_line(2), "l2\n");
  EXPECT_STREQ(window_line(3), "l3");
  for (int k = 4; k < 10; ++k) EXPECT_STREQ(window_line(k), "") << k;
  EXPECT_STREQ(window_line(10), "");
  EXPECT_STREQ(window_line(-1), "");
  EXPECT_STREQ(advance(), "l1\r\n");
  EXPECT_STREQ(advance(), "l2\n");
  EXPECT_STREQ(advance(), "l3");
  EXPECT_EQ(advance(), nullptr);
  EXPECT_EQ(advance(), nullptr);
}

TEST_F(LineWindowTest, ReadsMoreThanTenLinesInOrder) {
  std::string bytes;
  for (int k = 0; k < 25; ++k) bytes += "line " + std::to_string(k) + "\n";
  capture(bytes);
  for (int k = 0; k < 25; ++k) {
    const char* line = advance();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line, "line " + std::to_string(k) + "\n");
    EXPECT_STREQ(window_line(9),
                 k + 9 < 25 ? ("line " + std::to_string(k + 9) + "\n").c_str() : "");
  }
  EXPECT_EQ(advance(), nullptr);
}

TEST_F(LineWindowTest, CutsLongLinesAndKeepsZeroBytes) {
  std::string bytes =
      std::string(300, 'x') + "\n" + std::string("\0after\n", 7) + std::string("a\0b\n", 4);
  capture(bytes);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(line_window.length[0], 254);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(std::string(window_line(0)), std::string(46, 'x') + "\n");
  // A line that begins with a zero byte is a line, not the end of the capture.
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(line_window.length[0], 7);
  EXPECT_STREQ(window_line(0), "");
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(std::string(line_window.line[0], line_window.length[0]), std::string("a\0b\n", 4));
  EXPECT_EQ(advance(), nullptr);
}

TEST_F(LineWindowTest, HoldsTheShortenedLineForOneMoreAdvance) {
  capture("MB>Msg# 1\r\nnext\r\n");
  ASSERT_STREQ(advance(), "MB>Msg# 1\r\n");
  window_keep_remainder(8);
  EXPECT_STREQ(window_line(0), "Msg# 1\r\n");
  EXPECT_EQ(line_window.length[0], 8);
  window_hold();
  EXPECT_STREQ(advance(), "Msg# 1\r\n");
  EXPECT_STREQ(advance(), "next\r\n");
  window_keep_remainder(6);
  EXPECT_STREQ(window_line(0), "next\r\n");
}

}  // namespace
