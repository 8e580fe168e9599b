// The tables VEX.CFG fills: header, code and prompt definitions, own callsigns and month names.
// Filled once by the loader and read-only afterwards; the texts live in the loader's arena.
#pragma once

#include <cstdint>

struct TestPlan;  // a test made ready for scanning (test_plan.h); null until then

// One configured test of a capture line: a scan format, or a literal when it holds no
// conversion, applied to the window line at `offset` (0 the current line, up to 9).
struct LineTest {
  const char* text;  // enclosing characters removed; never null once loaded
  std::int16_t offset;
  LineTest* next;
  const TestPlan* plan;
};

struct Prompt {
  const char* text;            // after the %m / %M expansion
  std::int16_t count;          // count_conversions(text)
  std::int16_t length;         // characters of text
  std::int16_t repositioning;  // non-zero: tested on every line, text may follow it
  Prompt* next;
  const TestPlan* plan;
};

// A line that is cut out of an entry while the entry goes on, such as a mailbox's page prompt
// with the answer typed to it ("cut" lines of a header definition). It is matched as a prompt
// is; what follows the matched text on the line is the answer when it has at most `answer`
// characters before the line end (then the whole line is cut), else text of the entry.
struct CutLine {
  const char* text;
  std::int16_t count;   // count_conversions(text)
  std::int16_t length;  // characters of text
  std::int16_t answer;  // the most characters of an answer, 0 or more
  CutLine* next;
  const TestPlan* plan;
};

// How a header's date item is written.
enum DateType : std::int16_t {
  kDateDayMonth = 0,      // day and month as numbers, day first
  kDateDayMonthName = 1,  // day as a number, month as a name
  kDateMonthDay = 2,      // month and day as two-digit numbers, month first
  kDateYearMonthDay = 3,  // yymmdd without separators
};

struct HeaderDef {
  const char* name;
  LineTest quick;   // always a literal
  LineTest* tests;  // in file order; a text may hold alternatives separated by "|"
  LineTest board;
  LineTest sender;
  LineTest date;
  Prompt* prompts;      // this header type's own prompts
  CutLine* cut_lines;   // this header type's lines cut out of entries, in file order
  std::int16_t length;  // lines the header occupies, 1 to 10
  std::int16_t date_type;
};

struct CodeDef {
  const char* name;
  LineTest quick;  // always a literal
  LineTest* full_tests;
  LineTest name_item;
  LineTest part_item;          // empty text: no part numbers
  LineTest of_part_item;       // empty text: none
  const char* print_format_1;  // checked: one string conversion, then at most one integer
  const char* print_format_2;
  const char* end_test;  // applied to the current line
  const TestPlan* end_plan;
  std::int16_t length;    // lines, 1 to 10
  std::int16_t inc_flag;  // non-zero: number the name when the file exists
  std::int16_t type;      // 0: start and end lines belong to the code file; 1: to no file
};

constexpr int kMaxHeaderDefs = 40;
constexpr int kMaxCodeDefs = 25;
constexpr int kMaxMyCalls = 5;
constexpr int kMyCallSize = 256;

struct HeaderDefs {
  HeaderDef def[kMaxHeaderDefs];
  int count;
};

struct CodeDefs {
  CodeDef def[kMaxCodeDefs];
  int count;
};

// Own callsigns, upper-cased; the -m callsign first when given.
struct MyCalls {
  char call[kMaxMyCalls][kMyCallSize];
  int count;
};

// Month 1 to 12 at index 0 to 11; null when absent.
struct MonthNames {
  const char* text[12];
};

extern HeaderDefs header_defs;
extern CodeDefs code_defs;
extern Prompt* global_prompts;  // from "prompts" sections, in file order
extern MyCalls my_calls;
extern MonthNames month_names;
