#include "splitter/cli/user_format.h"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(UserFormat, AcceptsOnlyTheConversionsOfItsArguments) {
  struct Case {
    const char* format;
    FormatArguments arguments;
    bool usable;
  };
  const Case cases[] = {
      {"/term/cap%02d.txt", FormatArguments::Integer, true},
      {"cap.txt", FormatArguments::Integer, true},
      {"100%% cap%d", FormatArguments::Integer, true},
      {"cap%d%d", FormatArguments::Integer, false},
      {"cap%s", FormatArguments::Integer, false},
      {"cap%n", FormatArguments::Integer, false},
      {"cap%*d", FormatArguments::Integer, false},
      {"cap%lld", FormatArguments::Integer, false},
      {"cap%", FormatArguments::Integer, false},
      {"%s.%03d", FormatArguments::TextAndInteger, true},
      {"%-8.8s", FormatArguments::TextAndInteger, true},
      {"part%d", FormatArguments::TextAndInteger, true},
      {"%d%s", FormatArguments::TextAndInteger, false},
      {"%s%s", FormatArguments::TextAndInteger, false},
      {"%s%p", FormatArguments::TextAndInteger, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_usable(c.format, c.arguments), c.usable) << c.format;
  }
}

TEST(UserFormat, FormatsLikePrintf) {
  EXPECT_EQ(format_integer("/term/CAP%02d.TXT", 5), "/term/CAP05.TXT");
  EXPECT_EQ(format_integer("100%% %x", 255), "100% ff");
  EXPECT_EQ(format_integer("%ld", 7), "7");
  EXPECT_EQ(format_text_integer("%s.%03d", "prog", 3), "prog.003");
  EXPECT_EQ(format_text_integer("%.2s-%d", "prog", 12), "pr-12");
  EXPECT_EQ(format_text_integer("plain", "prog", 1), "plain");
}

}  // namespace
}  // namespace vex
