#include "splitter/cli/selection.h"

#include <algorithm>
#include <cstring>

#include "platform/vex_console.h"
#include "platform/vex_reader.h"
#include "splitter/cli/run_output.h"
#include "splitter/cli/sanitize_name.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/scanner.h"

namespace vex {
namespace {

void range_ignored(const std::string& message) {
  say(message + "Range ignored.\n\n");
}

// Appends start..end, keeping the list ascending and free of repeats. Ranges never name more
// than kRangeMax numbers, so the list always has room.
void add_range(SelectionList& list, int start, int end) {
  for (int n = start; n <= end && list.count < kSelectionMax; ++n)
    list.number[list.count++] = static_cast<std::int16_t>(n);
  std::sort(list.number, list.number + list.count);
  list.count = static_cast<int>(std::unique(list.number, list.number + list.count) - list.number);
}

bool parse_token(const std::string& token, SelectionList& list) {
  bool clean = true;
  for (char c : token) {
    if ((c < '0' || c > '9') && c != '-') {
      range_ignored("\aInvalid characters in range: '" + token + "'\n");
      clean = false;
    }
  }
  if (!clean) return false;
  std::int16_t start = 0, end = 0;
  scan_line(token.c_str(), "%d-%d", start, end);
  int first = start, last = end;
  if (last == 0 && token.back() == '-') last = kRangeMax;
  if (first < 0) {
    last = -first;
    first = 1;
  }
  if (last == 0) last = first;
  if (first == 0) {
    range_ignored("\aStart equal 0: '" + token + "'. (Start > 0!)\n");
    return false;
  }
  if (last < first) {
    range_ignored("\aEnd smaller than beginning: '" + token + "'\n");
    return false;
  }
  if (last > kRangeMax) {
    range_ignored("\aRange too big: '" + token + "'. (Max 500!)\n");
    return false;
  }
  add_range(list, first, last);
  return true;
}

}  // namespace

std::string remove_parentheses(const std::string& text) {
  std::size_t open = text.find_first_not_of(' ');
  if (open == std::string::npos || text[open] != '(') return text;
  if (open + 1 >= text.size() || text[open + 1] == ')') return text;
  std::size_t close = text.find(')', open + 1);
  return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

bool parse_ranges(const char* argument, SelectionList& list) {
  list.count = 0;
  std::string text = argument;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t comma = text.find(',', begin);
    if (comma == std::string::npos) comma = text.size();
    if (comma > begin) parse_token(text.substr(begin, comma - begin), list);
    begin = comma + 1;
  }
  if (list.count == 0) {
    say("\aNo valid ranges specified.\n");
    return false;
  }
  return true;
}

int read_index_file(const char* name, SelectionList& list) {
  list.count = 0;
  VexReader reader = vex_reader_closed();
  if (!vex_reader_open(reader, name, kFileBufferSize)) {
    say(std::string("\aCan't open index file '") + name + "'.\n");
    return 8;
  }
  char line[256];
  const ScanProgram number_form = scan_compiled("%d");
  while (list.count < kSelectionMax && vex_read_line(reader, line, 254) > 0) {
    if (line[0] != '#' || line[1] != '#') continue;
    std::int16_t number = 0;
    if (scan_run(line + 2, number_form, number) == 1) list.number[list.count++] = number;
  }
  vex_reader_close(reader);
  if (list.count == 0) {
    say(std::string("\aNo marked entries found in '") + name + "'.\n");
    return 7;
  }
  return 0;
}

bool selection_takes(const SelectionList& list, SelectionWalk& walk, int entry) {
  if (walk.position >= list.count || list.number[walk.position] != entry) return false;
  ++walk.position;
  return true;
}

bool selection_exhausted(const SelectionList& list, const SelectionWalk& walk) {
  return walk.position >= list.count;
}

bool add_search_string(SearchStrings& strings, const std::string& text) {
  if (strings.count >= kSearchStringCount) return false;
  std::string upper = to_upper(text.substr(0, kSearchStringSize - 1));
  std::memcpy(strings.text[strings.count], upper.c_str(), upper.size() + 1);
  ++strings.count;
  return true;
}

bool search_strings_pass(const SearchStrings& strings, int lines) {
  if (strings.count == 0) return true;
  std::string joined;
  for (int k = 0; k < lines && k < kWindowLines; ++k) joined += window_line(k);
  joined = to_upper(std::move(joined));
  for (int i = 0; i < strings.count; ++i) {
    if (joined.find(strings.text[i]) == std::string::npos) return false;
  }
  return true;
}

void print_search_strings(const SearchStrings& strings) {
  if (strings.count == 0) return;
  std::string text = strings.count >= 2 ? "Searchstrings: " : "Searchstring: ";
  for (int i = 0; i < strings.count; ++i) text += std::string(strings.text[i]) + " ";
  say(text + "\n");
}

bool board_matches(const char* board, const char* selection) {
  std::size_t length = std::strlen(selection);
  for (std::size_t i = 0; i < length; ++i) {
    char a = board[i], b = selection[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b || a == '\0') return false;
  }
  return true;
}

}  // namespace vex
