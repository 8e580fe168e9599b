#include "splitter/recog/line_window.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "splitter/recog/recog_fixture.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"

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
  EXPECT_EQ(window_length(0), 254);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(std::string(window_line(0)), std::string(46, 'x') + "\n");
  // A line that begins with a zero byte is a line, not the end of the capture.
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(window_length(0), 7);
  EXPECT_STREQ(window_line(0), "");
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(std::string(window_current(), window_length(0)), std::string("a\0b\n", 4));
  EXPECT_EQ(advance(), nullptr);
}

TEST_F(LineWindowTest, HoldsTheShortenedLineForOneMoreAdvance) {
  capture("MB>Msg# 1\r\nnext\r\n");
  ASSERT_STREQ(advance(), "MB>Msg# 1\r\n");
  window_keep_remainder(8);
  EXPECT_STREQ(window_line(0), "Msg# 1\r\n");
  EXPECT_EQ(window_length(0), 8);
  window_hold();
  EXPECT_STREQ(advance(), "Msg# 1\r\n");
  EXPECT_STREQ(advance(), "next\r\n");
  window_keep_remainder(6);
  EXPECT_STREQ(window_line(0), "next\r\n");
}

}  // namespace

// The capture cut into window lines: up to and including a line feed, at most 254 bytes.
std::vector<std::string> pieces_of(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    std::size_t take = end == std::string::npos ? bytes.size() - at : end - at + 1;
    if (take > static_cast<std::size_t>(kLineMaxRead)) take = kLineMaxRead;
    pieces.push_back(bytes.substr(at, take));
    at += take;
  }
  return pieces;
}

// Lines of every length around the 254-byte cut and the read portions, zero bytes, blank
// lines and a last line without line end, walked through readers of different buffer sizes;
// the text of some lines is asked for, others are only stepped over.
TEST_F(LineWindowTest, StepsOverAStoreFullOfLinesOfEveryLength) {
  std::string bytes;
  unsigned seed = 7;
  for (int k = 0; k < 3000; ++k) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = (seed >> 8) % 600;
    std::string line(length, static_cast<char>('a' + k % 26));
    if (k % 17 == 0 && length > 3) line[length / 2] = '\0';
    if (k % 23 == 0) line.clear();
    bytes += line + (k % 2 == 0 ? "\r\n" : "\n");
  }
  bytes += "last";
  const std::vector<std::string> pieces = pieces_of(bytes);
  // Both ways of finding line ends, where the processor has the wider one.
  for (bool wide : {false, true}) {
    if (wide && !window_use_wide_compares(true)) break;
    if (!wide) window_use_wide_compares(false);
    for (std::size_t buffer_size : {std::size_t{7}, static_cast<std::size_t>(kFileBufferSize)}) {
      std::string path = dir_ + "/long.txt";
      std::ofstream(path, std::ios::binary) << bytes;
      vex_reader_close(reader_);
      ASSERT_TRUE(vex_reader_open(reader_, path.c_str(), buffer_size));
      window_reset();
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const char* line = window_step(reader_);
        ASSERT_NE(line, nullptr) << "line " << i;
        ASSERT_EQ(std::string(line, window_length(0)), pieces[i]) << "line " << i;
        // The line before stays at hand across every portion read.
        std::string before = i > 0 ? pieces[i - 1].c_str() : "";
        ASSERT_EQ(window_line(-1), before) << "line " << i << " - 1";
        int k = static_cast<int>(i % 11);
        if (k < kWindowLines) {
          std::string expected = i + k < pieces.size() ? pieces[i + k].c_str() : "";
          ASSERT_EQ(window_line(k), expected) << "line " << i << " + " << k;
          char copied[kLineBufferSize + 16];
          std::size_t length = window_copy_text(k, copied);
          ASSERT_EQ(std::string(copied, length), expected) << "line " << i << " + " << k;
          ASSERT_EQ(window_text(k), expected) << "line " << i << " + " << k;
        }
      }
      EXPECT_EQ(window_step(reader_), nullptr);
      EXPECT_EQ(window_step(reader_), nullptr);
    }
  }
}

TEST_F(LineWindowTest, TakesNoLineEndFromBytesAnEarlierCaptureLeftInTheStore) {
  // The first capture leaves line feeds all over the store; the second is one short line
  // without a line end, then lines cut where a line feed sits just past the 254th byte.
  std::string many;
  while (many.size() < kWindowStoreSize) many += "0123456789abcdefghijklmnopqrstu\n";
  capture(many);
  for (int k = 0; k < 20; ++k) ASSERT_NE(window_step(reader_), nullptr);
  capture("x");
  ASSERT_NE(window_step(reader_), nullptr);
  EXPECT_EQ(window_length(0), 1);
  EXPECT_EQ(window_step(reader_), nullptr);
  capture(std::string(254, 'y') + "\n" + std::string(253, 'z') + "\n" + "end");
  const std::vector<std::string> pieces = {std::string(254, 'y'), "\n",
                                           std::string(253, 'z') + "\n", "end"};
  for (const std::string& piece : pieces) {
    const char* line = window_step(reader_);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, window_length(0)), piece);
  }
  EXPECT_EQ(window_step(reader_), nullptr);
}

TEST_F(LineWindowTest, MissingLinesFollowTheLastLineOfTheCapture) {
  capture("only\r\n");
  const char* line = window_step(reader_);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line, window_length(0)), "only\r\n");
  for (int k = 1; k < kWindowLines; ++k) {
    EXPECT_EQ(window_length(k), 0);
    EXPECT_EQ(window_first_byte(k), 0);
    EXPECT_STREQ(window_line(k), "");
  }
  EXPECT_EQ(window_step(reader_), nullptr);
}

TEST_F(LineWindowTest, MatchesLiteralsOnLinesAsOnTheirText) {
  capture(std::string("MB>Msg# 1\r\nab\0cd\r\nab\r\n", 22));
  const char* texts[] = {
      "",    "M", "MB>",  "MB>Msg# 1\r\n", "MB>Msg# 1\r\n~",       "~~~", "ab", "ab~", "abc",
      "Msg", "~", "a~\r", "MB>Msg# 1\r~",  "~B>Msg# 1\r\nab~~cd~~"};
  ASSERT_NE(window_step(reader_), nullptr);
  for (int round = 0; round < 2; ++round) {
    for (int k = -1; k <= kWindowLines; ++k) {
      // First on the lines as they were read, then on their text.
      std::vector<bool> matched, padded;
      for (const char* text : texts) {
        matched.push_back(window_matches_literal(k, text));
        std::string copy = text + std::string(kScanPadding, '\0');
        padded.push_back(window_matches_padded(
            k, reinterpret_cast<const unsigned char*>(copy.data()), std::strlen(text)));
      }
      for (std::size_t t = 0; t < matched.size(); ++t) {
        EXPECT_EQ(matched[t], match_literal(texts[t], window_line(k)))
            << "round " << round << ", line " << k << ", text '" << texts[t] << "'";
        EXPECT_EQ(padded[t], matched[t])
            << "round " << round << ", line " << k << ", text '" << texts[t] << "'";
      }
    }
    // The shortened current line is matched as it stands.
    window_keep_remainder(8);
  }
}

// Passing over lines stops at exactly the lines a step by step walk would stop at, with the
// bytes of the lines between counted: over short and long lines, zero bytes, the read
// portions and a held line.
// Line -1 is the line the window moved on from: as it stood then (shortened after a
// repositioning prompt), the same again after a hold, the last line passed over.
TEST_F(LineWindowTest, KeepsTheLineBeforeWhileSteppingLineByLine) {
  capture("one\r\nQX9NET>two\r\nthree\r\nfour\r\nq five\r\nsix\r\n");
  ASSERT_NE(window_step(reader_), nullptr);
  EXPECT_STREQ(window_line(-1), "");
  EXPECT_STREQ(window_line(-2), "");
  ASSERT_NE(window_step(reader_), nullptr);
  EXPECT_STREQ(window_line(-1), "one\r\n");
  window_keep_remainder(5);
  window_hold();
  ASSERT_NE(window_step(reader_), nullptr);
  EXPECT_STREQ(window_line(0), "two\r\n");
  EXPECT_STREQ(window_line(-1), "one\r\n");
  ASSERT_NE(window_step(reader_), nullptr);
  EXPECT_STREQ(window_line(0), "three\r\n");
  EXPECT_STREQ(window_line(-1), "two\r\n");
  unsigned char table[256] = {};
  table['q'] = 1;
  int skip = 0;
  long passed = 0;
  ASSERT_NE(window_pass_over(reader_, table, 1, skip, passed), nullptr);
  EXPECT_STREQ(window_line(0), "q five\r\n");
  EXPECT_STREQ(window_line(-1), "four\r\n");
  ASSERT_NE(window_step(reader_), nullptr);
  EXPECT_STREQ(window_line(-1), "q five\r\n");
  window_reset();
  EXPECT_STREQ(window_line(-1), "");
}

TEST_F(LineWindowTest, PassesOverTheLinesAStepByStepWalkWouldPassOver) {
  std::string bytes;
  unsigned seed = 11;
  for (int k = 0; k < 4000; ++k) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = (seed >> 8) % 97 == 0 ? 300 + (seed >> 4) % 400 : (seed >> 8) % 60;
    std::string line(length, static_cast<char>('a' + (seed >> 16) % 26));
    if (k % 29 == 0 && length > 3) line[0] = '\0';
    // A piece of a long line that begins with the byte looked for.
    if (length > 300 && k % 2 == 0) line[kLineMaxRead] = 'q';
    bytes += line + "\n";
  }
  bytes += "last";
  const std::vector<std::string> pieces = pieces_of(bytes);
  unsigned char table[256] = {};
  table['q'] = 2;
  table['x'] = 1;  // not in the mask
  for (std::size_t buffer_size : {std::size_t{5}, static_cast<std::size_t>(kFileBufferSize)}) {
    std::string path = dir_ + "/pass.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    vex_reader_close(reader_);
    ASSERT_TRUE(vex_reader_open(reader_, path.c_str(), buffer_size));
    window_reset();
    ASSERT_NE(window_step(reader_), nullptr);
    std::size_t at = 0;
    int stops = 0;
    while (true) {
      int skip = stops % 4;
      std::size_t expected = at + 1 + static_cast<std::size_t>(skip);
      long expected_bytes = 0;
      for (std::size_t i = at + 1; i < expected && i < pieces.size(); ++i)
        expected_bytes += static_cast<long>(pieces[i].size());
      while (expected < pieces.size() && static_cast<unsigned char>(pieces[expected][0]) != 'q') {
        expected_bytes += static_cast<long>(pieces[expected].size());
        ++expected;
      }
      bool hold = stops % 7 == 3;
      if (hold) {
        window_hold();
        skip = 0;
      }
      long passed = 0;
      const char* line = window_pass_over(reader_, table, 2, skip, passed);
      if (hold) {
        // A held line is the current line again; it is passed over like any other.
        expected = at;
        expected_bytes = 0;
        while (expected < pieces.size() && static_cast<unsigned char>(pieces[expected][0]) != 'q') {
          expected_bytes += static_cast<long>(pieces[expected].size());
          ++expected;
        }
        if (expected == at) {
          ASSERT_NE(line, nullptr);
          at = expected;
          ++stops;
          continue;
        }
      }
      if (expected >= pieces.size()) {
        EXPECT_EQ(line, nullptr);
        break;
      }
      ASSERT_NE(line, nullptr) << "stop " << stops;
      ASSERT_EQ(std::string(line, window_length(0)), pieces[expected]) << "stop " << stops;
      ASSERT_EQ(passed, expected_bytes) << "stop " << stops;
      EXPECT_EQ(skip, 0);
      std::string before = expected > 0 ? pieces[expected - 1] : "";
      ASSERT_EQ(window_line(-1), before.substr(0, before.find('\0'))) << "stop " << stops;
      for (int k = 1; k < kWindowLines; ++k) {
        std::string following = expected + k < pieces.size() ? pieces[expected + k] : "";
        ASSERT_EQ(window_line(k), following.substr(0, following.find('\0')))
            << "stop " << stops << " + " << k;
      }
      at = expected;
      ++stops;
    }
    EXPECT_GT(stops, 40);
  }
}
