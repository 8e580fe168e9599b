#include "splitter/cli/selection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vex_console.h"
#include "splitter/recog/line_window.h"

namespace vex {
namespace {

// What the console received while `body` ran.
template <typename Body>
std::string console_of(Body body) {
  platform::console_flush();
  std::fflush(stdout);
  char name[] = "/tmp/vex_console_XXXXXX";
  int fd = mkstemp(name);
  int saved = dup(1);
  dup2(fd, 1);
  body();
  platform::console_flush();
  dup2(saved, 1);
  close(saved);
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(fd);
  unlink(name);
  return text;
}

std::vector<int> numbers(const SelectionList& list) {
  return std::vector<int>(list.number, list.number + list.count);
}

std::vector<int> span(int first, int last) {
  std::vector<int> v;
  for (int n = first; n <= last; ++n) v.push_back(n);
  return v;
}

TEST(Ranges, ValidTokensFillAnAscendingListWithoutRepeats) {
  struct Case {
    const char* argument;
    std::vector<int> wanted;
  };
  std::vector<int> sample = {1, 5, 6, 7};
  for (int n : span(20, 500)) sample.push_back(n);
  const Case cases[] = {
      {"1,5-7,20-", sample},       {"-3", {1, 2, 3}}, {"3-3", {3}},
      {"5,3,5,4-6", {3, 4, 5, 6}}, {"1-2-3", {1, 2}}, {",,4,,", {4}},
      {"499-,2", {2, 499, 500}},
  };
  for (const Case& c : cases) {
    SelectionList list{};
    std::string said = console_of([&] { EXPECT_TRUE(parse_ranges(c.argument, list)); });
    EXPECT_EQ(said, "") << c.argument;
    EXPECT_EQ(numbers(list), c.wanted) << c.argument;
  }
}

TEST(Ranges, BadTokensAreToldAndIgnored) {
  const std::string ignored = "Range ignored.\n\n";
  const std::string none = "\aNo valid ranges specified.\n";
  struct Case {
    const char* argument;
    bool any_valid;
    std::string said;
  };
  const Case cases[] = {
      {"7-5", false, "\aEnd smaller than beginning: '7-5'\n" + ignored + none},
      {"0", false, "\aStart equal 0: '0'. (Start > 0!)\n" + ignored + none},
      {"-", false, "\aStart equal 0: '-'. (Start > 0!)\n" + ignored + none},
      {"600", false, "\aRange too big: '600'. (Max 500!)\n" + ignored + none},
      {"600-", false, "\aEnd smaller than beginning: '600-'\n" + ignored + none},
      {"1a", false, "\aInvalid characters in range: '1a'\n" + ignored + none},
      {"ab,2", true,
       "\aInvalid characters in range: 'ab'\n" + ignored + "\aInvalid characters in range: 'ab'\n" +
           ignored},
  };
  for (const Case& c : cases) {
    SelectionList list{};
    bool valid = true;
    std::string said = console_of([&] { valid = parse_ranges(c.argument, list); });
    EXPECT_EQ(valid, c.any_valid) << c.argument;
    EXPECT_EQ(said, c.said) << c.argument;
  }
}

TEST(IndexFile, TakesTheMarkedNumbersInFileOrder) {
  char name[] = "/tmp/vex_index_XXXXXX";
  int fd = mkstemp(name);
  std::string text = "#1\n##12\n#13\n## 15\n##x\n##3\r\nplain\n##-4";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  SelectionList list{};
  EXPECT_EQ(console_of([&] { EXPECT_EQ(read_index_file(name, list), 0); }), "");
  EXPECT_EQ(numbers(list), (std::vector<int>{12, 15, 3, -4}));

  SelectionWalk walk;
  EXPECT_FALSE(selection_takes(list, walk, 11));
  EXPECT_TRUE(selection_takes(list, walk, 12));
  EXPECT_TRUE(selection_takes(list, walk, 15));
  EXPECT_FALSE(selection_takes(list, walk, 16));
  EXPECT_FALSE(selection_exhausted(list, walk));

  fd = open(name, O_WRONLY | O_TRUNC);
  ASSERT_EQ(write(fd, "#1\n# #2\n", 8), 8);
  close(fd);
  EXPECT_EQ(console_of([&] { EXPECT_EQ(read_index_file(name, list), 7); }),
            std::string("\aNo marked entries found in '") + name + "'.\n");
  unlink(name);
  EXPECT_EQ(console_of([&] { EXPECT_EQ(read_index_file(name, list), 8); }),
            std::string("\aCan't open index file '") + name + "'.\n");
}

TEST(Parentheses, AreRemovedOnlyAroundSomething) {
  const std::pair<const char*, const char*> cases[] = {
      {"(-abc)", "-abc"}, {"  (x)y", "x"},  {"(open", "open"}, {"()", "()"},
      {"plain", "plain"}, {"a(b)", "a(b)"}, {"(", "("},        {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(remove_parentheses(in), out) << in;
}

TEST(Boards, MatchWhenTheyBeginWithTheSelection) {
  EXPECT_TRUE(board_matches("IBM", "IBM"));
  EXPECT_TRUE(board_matches("ibmpc", "IBM"));
  EXPECT_FALSE(board_matches("PCIBM", "IBM"));
  EXPECT_FALSE(board_matches("IB", "IBM"));
  EXPECT_TRUE(board_matches("ALL", ""));
}

TEST(SearchStrings, MustAllOccurInTheHeaderLines) {
  SearchStrings strings{};
  EXPECT_TRUE(add_search_string(strings, "abc"));
  EXPECT_TRUE(add_search_string(strings, "XYZ"));
  VexReader reader = vex_reader_closed();
  char name[] = "/tmp/vex_window_XXXXXX";
  int fd = mkstemp(name);
  std::string text = "Msg# 1 ABC\r\nsubject xyz\r\nbody\r\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  ASSERT_TRUE(vex_reader_open(reader, name, 100));
  window_reset();
  ASSERT_NE(window_advance(reader), nullptr);
  EXPECT_FALSE(search_strings_pass(strings, 1));
  EXPECT_TRUE(search_strings_pass(strings, 2));
  EXPECT_EQ(console_of([&] { print_search_strings(strings); }), "Searchstrings: ABC XYZ \n");
  SearchStrings one{};
  add_search_string(one, "q");
  EXPECT_EQ(console_of([&] { print_search_strings(one); }), "Searchstring: Q \n");
  EXPECT_TRUE(search_strings_pass(SearchStrings{}, 1));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(add_search_string(strings, "more"));
  EXPECT_FALSE(add_search_string(strings, "sixth"));
  vex_reader_close(reader);
  unlink(name);
}

}  // namespace
}  // namespace vex
