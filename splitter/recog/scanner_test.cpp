#include "splitter/recog/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An expected field: "n:" a number, "s:" a text, "c:" one character.
std::string field_as(const std::string& kind, int k) {
  if (kind == "n") return "n:" + std::to_string(scan_field_number(k));
  if (kind == "c") return std::string("c:") + scan_fields.field[k - 1][0];
  return std::string("s:") + scan_field(k);
}

struct ScanCase {
  const char* format;
  const char* line;
  int result;
  std::vector<std::string> fields;
};

const ScanCase kScanCases[] = {
    // literals and blanks
    {"Msg# %d", "Msg#   1234", 1, {"n:1234"}},
    {"Msg# %d", "Msg#\t1234", 0, {}},
    {"From:%s", "From:    QX2ZZZ", 1, {"s:QX2ZZZ"}},
    {"a b", "a   b", 0, {}},
    {"ab", "  ab", 0, {}},
    {"a", "", -1, {}},
    {"%d x", "5", 1, {"n:5"}},
    {"%dx", "5 ", 1, {"n:5"}},
    {"%d b", "5   ", 1, {"n:5"}},
    {"\t%d", " 5", 0, {}},
    {"%s %s", "ONE", 1, {"s:ONE"}},
    {"%s %s", "ONE TWO", 2, {"s:ONE", "s:TWO"}},
    {"%s  %s", "ONE TWO", 1, {"s:ONE"}},
    // integers
    {"%d", "", -1, {}},
    {"%d", "   ", -1, {}},
    {"%d", "-", -1, {}},
    {"%d", "x", 0, {}},
    {"%2d%2d", "3112", 2, {"n:31", "n:12"}},
    {"%d-%d", "7", 1, {"n:7"}},
    {"%d-%d", "-5", 1, {"n:-5"}},
    {"%d-%d", "1-2-3", 2, {"n:1", "n:2"}},
    {"%d", "+12", 1, {"n:12"}},
    {"%d", "70000", 1, {"n:4464"}},
    {"%ld", "-32769", 1, {"n:32767"}},
    {"%u", "-1", 1, {"n:-1"}},
    {"%o", "17", 1, {"n:15"}},
    {"%o", "-17", 0, {}},
    {"%o", "+18", 1, {"n:1"}},
    {"%x", "1fZ", 1, {"n:31"}},
    {"%X", "+FF", 1, {"n:255"}},
    {"%x", "-1", 0, {}},
    {"%i", "0x1F", 1, {"n:31"}},
    {"%i", "017", 1, {"n:15"}},
    {"%i", "0 ", 0, {}},
    {"%i", "0", -1, {}},
    {"%i", "0x", -1, {}},
    {"%i", "09", 1, {"n:9"}},
    {"%i", "-12", 1, {"n:-12"}},
    {"%d%d", "12", 1, {"n:12"}},
    {"%3d", "12345", 1, {"n:123"}},
    {"%0d", "12345", 1, {"n:12345"}},
    {"%hd", "7", 1, {"n:7"}},
    // characters
    {"%c", " x", 1, {"c: "}},
    {"%c", "", -1, {}},
    {"%5c%c", "ab", 2, {"c:a", "c:b"}},
    // strings and sets
    {"%3s%s", "abcdef", 2, {"s:abc", "s:def"}},
    {"%s", "", -1, {}},
    {"%s", "  \r\n", -1, {}},
    {"%[abc]", "", 0, {}},
    {"%[abc]", " abc", 0, {}},
    {"%[abc]x", "abx", 1, {"s:ab"}},
    {"%[^@]%[@ ]%[a-zA-Z0-9.#]",
     "QX2ZZZ @ QX3YYY.#AB.CD",
     3,
     {"s:QX2ZZZ ", "s:@ ", "s:QX3YYY.#AB.CD"}},
    {"%[]a]", "]a]b", 1, {"s:]a]"}},
    {"%[^]a]", "xy]", 1, {"s:xy"}},
    {"%[z-a]", "-azb", 1, {"s:-az"}},
    {"%[a-]", "a-b", 1, {"s:a-"}},
    {"%[ab", "  aab", 1, {"s:aab"}},
    {"%[ab", "  ", -1, {}},
    {"%[ -\xfe]", "\"quoted text\"\r\n", 1, {"s:\"quoted text\""}},
    {"%s tail", "word", 1, {"s:word"}},
    {"%*s %s", "skip keep", 1, {"s:keep"}},
    {"%*d", "12", 0, {}},
    // n, doubled percent, other conversion characters, unfinished formats
    {"%s%n", "abc", 1, {"s:abc"}},
    {"%s %n", "abc d", 2, {"s:abc", "n:4"}},
    {"ab%n", "abc", 1, {"n:2"}},
    {"  %s%n x", "  a  x", 2, {"s:a", "n:1"}},
    {"x%%y", "x%y", 0, {}},
    {"x%%y", "x% y", 0, {}},
    {"%q", "q", 0, {}},
    {"%d%", "5 ", 1, {"n:5"}},
    {"%", "x", 0, {}},
    {"%5", "x", 0, {}},
    {"%*", "x", 0, {}},
    // the first literal decides most lines at once
    {"Msg# %d", "From x", 0, {}},
    {"Msg# %d", "", -1, {}},
    {"Msg# %d", " \tMsg# 5", 1, {"n:5"}},
    {" %d", "\t5", 0, {}},
    {" %d", " 5", 1, {"n:5"}},
    {"", "", 0, {}},
    {"~%s", "x y", 0, {}},
};

TEST(ScanLine, FollowsEachRuleOfTheFormat) {
  for (const ScanCase& c : kScanCases) {
    std::memset(&scan_fields, 0x55, sizeof scan_fields);
    int result = scan_fields_line(c.line, c.format);
    EXPECT_EQ(result, c.result) << "format '" << c.format << "' on '" << c.line << "'";
    for (std::size_t k = 0; k < c.fields.size(); ++k) {
      EXPECT_EQ(field_as(c.fields[k].substr(0, 1), static_cast<int>(k) + 1), c.fields[k])
          << "field " << k + 1 << " of format '" << c.format << "' on '" << c.line << "'";
    }
  }
}

TEST(ScanLine, FieldScansGiveWhatAWalkIntoOwnOutputsGives) {
  struct Outputs {
    char text[kScanFieldCount][kScanFieldSize];
  };
  static Outputs own;
  ScanOutput outputs[kScanFieldCount];
  for (int k = 0; k < kScanFieldCount; ++k) outputs[k] = {own.text[k], kScanFieldSize};
  for (const ScanCase& c : kScanCases) {
    std::memset(&scan_fields, 0x55, sizeof scan_fields);
    std::memset(&own, 0x55, sizeof own);
    EXPECT_EQ(scan_fields_line(c.line, c.format),
              scan_line(c.line, c.format, outputs, kScanFieldCount))
        << "format '" << c.format << "' on '" << c.line << "'";
    EXPECT_EQ(std::memcmp(&scan_fields, &own, sizeof own), 0)
        << "format '" << c.format << "' on '" << c.line << "'";
  }
}

// Lines and formats that meet the 16-byte steps of the padded path at their edges: literals
// and words shorter than, as long as and longer than one step, a difference at each edge.
const ScanCase kStepCases[] = {
    {"0123456789abcdef%s", "0123456789abcdefWORD", 1, {"s:WORD"}},
    {"0123456789abcdeX%s", "0123456789abcdefWORD", 0, {}},
    {"0123456789abcdefX%s", "0123456789abcdefYWORD", 0, {}},
    {"0123456789abcdefg%s", "0123456789abcdef", -1, {}},
    {"0123456789abcde %s", "0123456789abcde   w", 1, {"s:w"}},
    {"0123456789abcdef0123456789abcdef %d", "0123456789abcdef0123456789abcdef  7", 1, {"n:7"}},
    {"From: %s", "From:   0123456789abcdef", 1, {"s:0123456789abcdef"}},
    {"%s", "0123456789abcde", 1, {"s:0123456789abcde"}},
    {"%s", "0123456789abcdef0", 1, {"s:0123456789abcdef0"}},
    {"%s %s",
     "0123456789abcdef0123456789abcdef next",
     2,
     {"s:0123456789abcdef0123456789abcdef", "s:next"}},
    {"%20s%s", "0123456789abcdef0123456789", 2, {"s:0123456789abcdef0123", "s:456789"}},
    {"%16s|", "0123456789abcdef|", 1, {"s:0123456789abcdef"}},
    {"%s\r", "word\r\n", 1, {"s:word"}},
    {"a%sb", "a0123456789abcdef\tb", 1, {"s:0123456789abcdef"}},
    {"x y z 0123456789", "x y z 0123456789abcdef", 0, {}},
};

// Runs `format` on `line` by the plain walk into outputs of the test's own and by the padded
// path into the fields, with the padding after the line filled with `fill`, and requires the
// same result and the same bytes in every field.
void expect_paths_agree(const char* format, const char* line, unsigned char fill) {
  struct Outputs {
    char text[kScanFieldCount][kScanFieldSize];
  };
  static Outputs own;
  ScanOutput outputs[kScanFieldCount];
  for (int k = 0; k < kScanFieldCount; ++k) outputs[k] = {own.text[k], kScanFieldSize};
  const ScanProgram program = scan_compiled(format);
  std::vector<char> padded(std::strlen(line) + 1 + kScanPadding, static_cast<char>(fill));
  std::memcpy(padded.data(), line, std::strlen(line) + 1);
  std::memset(&scan_fields, 0x55, sizeof scan_fields);
  std::memset(&own, 0x55, sizeof own);
  std::int16_t plain = scan_run(line, program, outputs, kScanFieldCount);
  EXPECT_EQ(scan_fields_padded(padded.data(), program), plain)
      << "format '" << format << "' on '" << line << "', padding " << int{fill};
  EXPECT_EQ(std::memcmp(&scan_fields, &own, sizeof own), 0)
      << "format '" << format << "' on '" << line << "', padding " << int{fill};
}

TEST(ScanLine, PaddedPathGivesWhatThePlainPathGives) {
  for (unsigned char fill : {0x00, 0x20, 0x41, 0xff}) {
    for (const ScanCase& c : kScanCases) expect_paths_agree(c.format, c.line, fill);
    for (const ScanCase& c : kStepCases) expect_paths_agree(c.format, c.line, fill);
  }
  // The step cases by the rules themselves, too.
  for (const ScanCase& c : kStepCases) {
    std::memset(&scan_fields, 0x55, sizeof scan_fields);
    EXPECT_EQ(scan_fields_line(c.line, c.format), c.result) << "format '" << c.format << "'";
    for (std::size_t k = 0; k < c.fields.size(); ++k)
      EXPECT_EQ(field_as(c.fields[k].substr(0, 1), static_cast<int>(k) + 1), c.fields[k])
          << "field " << k + 1 << " of format '" << c.format << "'";
  }
}

TEST(ScanLine, LeavesFieldsOfFailedScansAlone) {
  scan_fields_line("FIRST", "%s");
  EXPECT_EQ(scan_fields_line("", "%s"), -1);
  EXPECT_STREQ(scan_field(1), "FIRST");
}

TEST(ScanLine, OwnOutputsAreCutToTheirCapacity) {
  std::int16_t number = 0;
  char text[4];
  EXPECT_EQ(scan_line("42 longword", "%d %s", number, text), 2);
  EXPECT_EQ(number, 42);
  EXPECT_STREQ(text, "lon");
}

TEST(ScanLine, StopsAtTheLastOutput) {
  std::int16_t a = 0;
  EXPECT_EQ(scan_line("1 2", "%d %d", a), 1);
  EXPECT_EQ(a, 1);
  std::string format;
  std::string line;
  for (int k = 0; k < 25; ++k) {
    format += "%s ";
    line += "w" + std::to_string(k) + " ";
  }
  EXPECT_EQ(scan_fields_line(line.c_str(), format.c_str()), 20);
  EXPECT_STREQ(scan_field(20), "w19");
}

TEST(MatchLiteral, NeedsTheWholeTextWithOneCharacterWildcards) {
  EXPECT_TRUE(match_literal("Msg~", "Msg#1"));
  EXPECT_FALSE(match_literal("Msg~", "Msg"));
  EXPECT_TRUE(match_literal("", "anything"));
  EXPECT_TRUE(match_literal("", ""));
  EXPECT_FALSE(match_literal("abc", "abd"));
  EXPECT_FALSE(match_literal("abc", "ab"));
  EXPECT_TRUE(match_literal("a~c", "a\rc\r\n"));
}

TEST(CountConversions, CountsPercentSignsNotDoubled) {
  EXPECT_EQ(count_conversions("100%% %s"), 1);
  EXPECT_EQ(count_conversions("%*d"), 1);
  EXPECT_EQ(count_conversions("%n"), 1);
  EXPECT_EQ(count_conversions("%%"), 0);
  EXPECT_EQ(count_conversions("%%%d"), 1);
  EXPECT_EQ(count_conversions("a%"), 1);
  EXPECT_EQ(count_conversions("no conversion"), 0);
}

TEST(CountAssigningConversions, SkipsSuppressedLiteralsAndSetBodies) {
  EXPECT_EQ(count_assigning_conversions("%d %*s %s"), 2);
  EXPECT_EQ(count_assigning_conversions("%[%d] %5%"), 1);
  EXPECT_EQ(count_assigning_conversions("%% %n %c"), 2);
  EXPECT_EQ(count_assigning_conversions("%"), 0);
}

TEST(LineTestPasses, ScansTextsWithConversionsAndMatchesOthers) {
  EXPECT_TRUE(line_test_passes("Msg# %d %s", "Msg# 12 IBM"));
  EXPECT_FALSE(line_test_passes("Msg# %d %s", "Msg# 12"));
  EXPECT_TRUE(line_test_passes("Msg~", "Msg#"));
  EXPECT_FALSE(line_test_passes("%*s", "word"));
}

}  // namespace
