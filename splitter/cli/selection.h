// Which entries a run acts on: numerical ranges or an index file give a list of entry numbers,
// search strings narrow a board selection, and the board of an entry is compared with the
// selection argument.
#pragma once

#include <cstdint>
#include <string>

#include "splitter/recog/run_settings.h"

namespace vex {

constexpr int kSelectionMax = 1000;
constexpr int kRangeMax = 500;  // highest entry number a range may name; also an open end

// Entry numbers in the order they are wanted: ascending and unique from ranges, in file order
// from an index file.
struct SelectionList {
  std::int16_t number[kSelectionMax];
  int count;  // 0: no list in use
};

// A run's place in the list: the index of the next number wanted.
struct SelectionWalk {
  int position = 0;
};

// Removes enclosing parentheses: "(-abc)" becomes "-abc", "(x" becomes "x". Blanks may stand
// before the "("; "()" and texts without "(" stay as they are.
std::string remove_parentheses(const std::string& text);

// Fills the list from ranges such as "1,5-7,20-", printing a message for each token that is not
// usable. False when no token was usable ("No valid ranges specified." has been printed).
bool parse_ranges(const char* argument, SelectionList& list);

// Fills the list from the "##" lines of an index file. Returns 0, or the exit code after its
// message: 8 when the file cannot be opened, 7 when it holds no marked entry.
int read_index_file(const char* name, SelectionList& list);

// Whether an entry numbered `entry` is the next one the list wants; moves the walk on when it is.
bool selection_takes(const SelectionList& list, SelectionWalk& walk, int entry);
// The list has given all its numbers.
bool selection_exhausted(const SelectionList& list, const SelectionWalk& walk);

// Stores a search string upper-cased (at most 255 characters); false when five are stored.
bool add_search_string(SearchStrings& strings, const std::string& text);
// Whether every search string occurs in lines 0 to lines - 1 of the window, in upper case.
bool search_strings_pass(const SearchStrings& strings, int lines);
// "Searchstring(s): A B \n", nothing without search strings.
void print_search_strings(const SearchStrings& strings);

// Whether the board begins with the selection argument, letters compared without regard to
// case; an empty argument matches every board.
bool board_matches(const char* board, const char* selection);

}  // namespace vex
