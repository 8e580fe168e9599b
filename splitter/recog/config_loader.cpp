// VEX.CFG is read line by line (at most 254 characters a line). Top-level lines are selected by
// keyword; definition bodies by a letter and a blank. Values of items are read with the
// splitter's own scanner: "offset and text" is "%d %[ -\xfe]" (the blank meets exactly one
// blank), so a second blank before the quoted text becomes part of it.
#include "splitter/recog/config_loader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/vex_paths.h"
#include "platform/vex_reader.h"
#include "splitter/recog/config_arena.h"
#include "splitter/recog/config_places.h"
#include "splitter/recog/config_tables.h"
#include "splitter/recog/name_format.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"

namespace {

constexpr int kLineRead = 254;
constexpr int kMaxOffset = 9;
constexpr int kMaxLength = 10;
constexpr int kCandidateSize = 4096;
constexpr const char* kErrorHeading = "\aError in VEX.CFG:\n";

// ---- Reading lines ------------------------------------------------------------------------

struct Loader {
  VexReader file;
  char line[kLineRead + 1];
  bool line_pending;  // line was read but belongs to the enclosing level
  bool out_of_memory;
  bool failed;  // an error was reported; loading stops
};

Loader loader;

// The next line, its "\r\n" read as "\n" (a file written on DOS reads as on DOS). False at the
// end of the file.
bool next_line() {
  if (loader.line_pending) {
    loader.line_pending = false;
    return true;
  }
  std::size_t n = vex_read_line(loader.file, loader.line, kLineRead);
  if (n == 0) return false;
  // A zero byte inside a line ends it, as for every text of the configuration.
  n = std::strlen(loader.line);
  if (n >= 2 && loader.line[n - 2] == '\r' && loader.line[n - 1] == '\n') {
    loader.line[n - 2] = '\n';
    loader.line[n - 1] = 0;
  }
  return true;
}

bool starts_with_nocase(const char* line, const char* word) {
  for (; *word != 0; ++word, ++line) {
    if (std::tolower(static_cast<unsigned char>(*line)) !=
        std::tolower(static_cast<unsigned char>(*word))) {
      return false;
    }
  }
  return true;
}

bool skipped_line(const char* line) {
  return line[0] == '#' || line[0] == '\r' || line[0] == '\n';
}

// An item line "x ..." of a body, x compared without regard to case.
bool item_letter(const char* line, char letter) {
  return std::tolower(static_cast<unsigned char>(line[0])) == letter && line[1] == ' ';
}

// ---- Values -------------------------------------------------------------------------------

const char* keep(const char* text) {
  const char* copy = arena_text(text, std::strlen(text));
  if (copy == nullptr) loader.out_of_memory = true;
  return copy != nullptr ? copy : "";
}

// Removes the first and the last character (the enclosing quotes).
void strip_enclosing(char* text) {
  std::size_t n = std::strlen(text);
  if (n == 0) return;
  std::memmove(text, text + 1, n);  // moves the terminator too
  n -= 1;
  if (n > 0) text[n - 1] = 0;
}

bool read_offset_text(const char* value, std::int16_t& offset, char (&text)[kScanFieldSize]) {
  std::int16_t number = 0;
  if (scan_line(value, "%d %[ -\xfe]", number, text) != 2) return false;
  strip_enclosing(text);
  offset = number;
  return true;
}

bool read_text(const char* value, char (&text)[kScanFieldSize]) {
  if (scan_line(value, "%[ -\xfe]", text) != 1) return false;
  strip_enclosing(text);
  return true;
}

bool read_number(const char* value, std::int16_t& number) {
  return scan_line(value, "%d", number) == 1;
}

// The value of a path or format keyword: after blanks, an optional opening double quote, up to
// the next double quote or the line end.
void read_quoted(const char* value, char (&text)[kScanFieldSize]) {
  while (*value == ' ') ++value;
  if (*value == '"') ++value;
  std::size_t n = 0;
  while (value[n] != 0 && value[n] != '"' && value[n] != '\n' && value[n] != '\r') ++n;
  std::memcpy(text, value, n);
  text[n] = 0;
}

// ---- Reporting ----------------------------------------------------------------------------

void report(const char* text) {
  std::fputs(text, stdout);
}

void report_heading() {
  report(kErrorHeading);
  loader.failed = true;
}

void report_memory() {
  report("\n\aInsufficient memory!\n\n");
  loader.failed = true;
}

// ---- Prompts ------------------------------------------------------------------------------

void add_prompt(Prompt**& tail, const char* text, std::int16_t repositioning) {
  if (count_assigning_conversions(text) > kScanFieldCount) {
    report_heading();
    std::printf("Too many conversions in prompt '%s'.\nAt most %d per test.\n", text,
                kScanFieldCount);
    return;
  }
  Prompt* prompt = static_cast<Prompt*>(arena_take(sizeof(Prompt)));
  if (prompt == nullptr) {
    loader.out_of_memory = true;
    return;
  }
  prompt->text = keep(text);
  prompt->count = count_conversions(text);
  prompt->length = static_cast<std::int16_t>(std::strlen(text));
  prompt->repositioning = repositioning;
  prompt->next = nullptr;
  *tail = prompt;
  tail = &prompt->next;
}

// One "p " line: appends its prompts (one per own callsign when it holds %m or %M).
void prompt_line(Prompt**& tail) {
  std::int16_t repositioning = 0;
  char text[kScanFieldSize];
  if (!read_offset_text(loader.line + 2, repositioning, text)) {
    report_heading();
    std::size_t n = std::strlen(loader.line);
    if (n > 0 && loader.line[n - 1] == '\n') loader.line[n - 1] = 0;
    std::printf("Wrong prompt line:\n'%s'\n", loader.line);
    return;
  }
  const char* pair = std::strstr(text, "%m");
  bool lower = pair != nullptr;
  if (pair == nullptr) pair = std::strstr(text, "%M");
  if (pair == nullptr) {
    add_prompt(tail, text, repositioning);
    return;
  }
  std::size_t before = static_cast<std::size_t>(pair - text);
  for (int k = 0; k < my_calls.count && !loader.failed && !loader.out_of_memory; ++k) {
    char expanded[kScanFieldSize + kMyCallSize];
    std::size_t call_length = std::strlen(my_calls.call[k]);
    std::memcpy(expanded, text, before);
    for (std::size_t i = 0; i < call_length; ++i) {
      unsigned char c = static_cast<unsigned char>(my_calls.call[k][i]);
      expanded[before + i] = static_cast<char>(lower ? std::tolower(c) : std::toupper(c));
    }
    std::strcpy(expanded + before + call_length, pair + 2);
    add_prompt(tail, expanded, repositioning);
  }
}

// One "cut " line of a header body: "cut ANSWER "text"", appended to the header's cut lines.
void cut_line(CutLine**& tail) {
  std::int16_t answer = 0;
  char text[kScanFieldSize];
  if (!read_offset_text(loader.line + 4, answer, text) || answer < 0) {
    report_heading();
    std::size_t n = std::strlen(loader.line);
    if (n > 0 && loader.line[n - 1] == '\n') loader.line[n - 1] = 0;
    std::printf("Wrong cut line:\n'%s'\n", loader.line);
    return;
  }
  if (count_assigning_conversions(text) > kScanFieldCount) {
    report_heading();
    std::printf("Too many conversions in cut line '%s'.\nAt most %d per test.\n", text,
                kScanFieldCount);
    return;
  }
  CutLine* cut = static_cast<CutLine*>(arena_take(sizeof(CutLine)));
  if (cut == nullptr) {
    loader.out_of_memory = true;
    return;
  }
  cut->text = keep(text);
  cut->count = count_conversions(text);
  cut->length = static_cast<std::int16_t>(std::strlen(text));
  cut->answer = answer;
  cut->next = nullptr;
  cut->plan = nullptr;
  *tail = cut;
  tail = &cut->next;
}

// A "prompts" section: "p " lines until another line; a "}" that ends it is consumed, any
// other line goes back to the top level. The end of the file ends it too.
void prompt_section() {
  Prompt** tail = &global_prompts;
  while (*tail != nullptr) tail = &(*tail)->next;
  while (!loader.failed && !loader.out_of_memory && next_line()) {
    const char* line = loader.line;
    if (skipped_line(line) || line[0] == '{') continue;
    if (item_letter(line, 'p')) {
      prompt_line(tail);
      continue;
    }
    if (line[0] != '}') loader.line_pending = true;
    return;
  }
}

// ---- Months -------------------------------------------------------------------------------

void months_section() {
  for (const char*& text : month_names.text) text = nullptr;
  while (!loader.out_of_memory && next_line()) {
    const char* line = loader.line;
    if (line[0] == '}') return;
    if (skipped_line(line)) continue;
    std::int16_t month = 0;
    char text[kScanFieldSize];
    if (read_offset_text(line, month, text) && month >= 1 && month <= 12) {
      month_names.text[month - 1] = keep(text);
    }
  }
}

// ---- Definition bodies --------------------------------------------------------------------

struct ItemName {
  unsigned bit;
  const char* name;
};

// Presence bits and the names of the error lists, in the order the lists show them.
constexpr ItemName kHeaderItems[] = {
    {64, "Quick test (q)\n"},   {1, "Header (h)\n"}, {32, "Length of Header (l)\n"},
    {2, "Board (b)\n"},         {4, "Sender (s)\n"}, {8, "Date (d)\n"},
    {16, "Type of Date (t)\n"},
};
constexpr unsigned kHeaderComplete = 127;

constexpr ItemName kCodeItems[] = {
    {1, "Quick test (q)\n"},
    {2, "Full test (f)\n"},
    {1024, "Length of header (l)\n"},
    {4, "Name (n)\n"},
    {8, "Part (p)\n"},
    {16, "Of Part (o)\n"},
    {32, "Print format 1 (1)\n"},
    {64, "Print format 2 (2)\n"},
    {128, "End test (e)\n"},
    {256, "Inc-flag (i)\n"},
    {512, "Type (t)\n"},
};
constexpr unsigned kCodeComplete = 2047;

// What the items of one body left: presence, malformed values, values outside the window,
// tests with more conversions than there are fields, print formats that are not allowed.
struct BodyMarks {
  unsigned present;
  unsigned malformed;
  unsigned out_of_range;
  unsigned too_many;
  unsigned bad_format;
};

template <std::size_t N>
void report_names(const ItemName (&items)[N], unsigned bits) {
  for (const ItemName& item : items) {
    if ((bits & item.bit) != 0) report(item.name);
  }
}

// Reports what is wrong with a body; false when something is.
template <std::size_t N>
bool check_body(const char* name, const ItemName (&items)[N], unsigned complete,
                const BodyMarks& marks, const char* format_1, const char* format_2) {
  unsigned missing = complete & ~marks.present;
  if (missing == 0 && marks.malformed == 0 && marks.out_of_range == 0 && marks.too_many == 0 &&
      marks.bad_format == 0) {
    return true;
  }
  report_heading();
  if (missing != 0) {
    std::printf("Incomplete definition for '%s'.\n", name);
    report("Missing:\n");
    report_names(items, missing);
    report("\n");
  }
  if (marks.malformed != 0) {
    std::printf("Wrong definition for '%s'.\n", name);
    report("Syntax error:\n");
    report_names(items, marks.malformed);
  }
  if (marks.out_of_range != 0) {
    std::printf("Value out of range in definition for '%s'.\n", name);
    report("Offsets must be 0 to 9, lengths 1 to 10:\n");
    report_names(items, marks.out_of_range);
  }
  if (marks.too_many != 0) {
    std::printf("Too many conversions in definition for '%s'.\n", name);
    std::printf("At most %d per test:\n", kScanFieldCount);
    report_names(items, marks.too_many);
  }
  if (marks.bad_format != 0) {
    std::printf("Print format not allowed in definition for '%s'.\n", name);
    report("A print format holds one %s, then at most one integer conversion:\n");
    if ((marks.bad_format & 32) != 0) std::printf("Print format 1 (1): '%s'\n", format_1);
    if ((marks.bad_format & 64) != 0) std::printf("Print format 2 (2): '%s'\n", format_2);
  }
  return false;
}

// Marks one item of a body: present, and malformed or not (a repeated item replaces the
// earlier one, so its marks are replaced too; "accumulate" keeps earlier malformed marks).
void mark(BodyMarks& marks, unsigned bit, bool ok, bool accumulate = false) {
  marks.present |= bit;
  if (!accumulate) marks.malformed &= ~bit;
  if (!ok) marks.malformed |= bit;
}

// Marks a test's offset and conversions; "accumulate" keeps the marks of earlier lines of the
// same letter. The full tests and items of a code definition may also look at the line before
// the current one (offset -1): a file's name is often written above the line that opens it.
void check_test(BodyMarks& marks, unsigned bit, std::int16_t offset, const char* text,
                bool split_alternatives, bool accumulate, bool line_before_allowed = false) {
  if (!accumulate) {
    marks.out_of_range &= ~bit;
    marks.too_many &= ~bit;
  }
  if (offset < (line_before_allowed ? -1 : 0) || offset > kMaxOffset) marks.out_of_range |= bit;
  if (!split_alternatives) {
    if (count_assigning_conversions(text) > kScanFieldCount) marks.too_many |= bit;
    return;
  }
  char alternative[kScanFieldSize];
  const char* p = text;
  while (*p != 0) {
    std::size_t n = std::strcspn(p, "|");
    std::memcpy(alternative, p, n);
    alternative[n] = 0;
    if (count_assigning_conversions(alternative) > kScanFieldCount) marks.too_many |= bit;
    p += n;
    if (*p == '|') ++p;
  }
}

void check_length(BodyMarks& marks, unsigned bit, std::int16_t length) {
  marks.out_of_range &= ~bit;
  if (length < 1 || length > kMaxLength) marks.out_of_range |= bit;
}

LineTest* new_test(std::int16_t offset, const char* text) {
  LineTest* test = static_cast<LineTest*>(arena_take(sizeof(LineTest)));
  if (test == nullptr) {
    loader.out_of_memory = true;
    return nullptr;
  }
  test->text = keep(text);
  test->offset = offset;
  test->next = nullptr;
  return test;
}

void set_test(LineTest& test, std::int16_t offset, const char* text) {
  test.text = keep(text);
  test.offset = offset;
  test.next = nullptr;
}

void header_body(HeaderDef& def) {
  BodyMarks marks{};
  LineTest** tests_tail = &def.tests;
  Prompt** prompts_tail = &def.prompts;
  CutLine** cuts_tail = &def.cut_lines;
  while (!loader.failed && !loader.out_of_memory && next_line()) {
    const char* line = loader.line;
    if (skipped_line(line)) continue;
    if (line[0] == '}') break;
    const char* value = line + 2;
    std::int16_t offset = 0;
    std::int16_t number = 0;
    char text[kScanFieldSize] = "";
    if (starts_with_nocase(line, "cut ")) {
      cut_line(cuts_tail);
    } else if (item_letter(line, 'p')) {
      prompt_line(prompts_tail);
    } else if (item_letter(line, 'q')) {
      bool ok = read_offset_text(value, offset, text);
      mark(marks, 64, ok);
      if (ok) check_test(marks, 64, offset, "", false, false);
      set_test(def.quick, offset, text);
    } else if (item_letter(line, 'h')) {
      bool ok = read_offset_text(value, offset, text);
      mark(marks, 1, ok, true);
      if (ok) {
        check_test(marks, 1, offset, text, true, true);
        if (LineTest* test = new_test(offset, text)) {
          *tests_tail = test;
          tests_tail = &test->next;
        }
      }
    } else if (item_letter(line, 'b') || item_letter(line, 's') || item_letter(line, 'd')) {
      char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
      unsigned bit = letter == 'b' ? 2 : letter == 's' ? 4 : 8;
      LineTest& item = letter == 'b' ? def.board : letter == 's' ? def.sender : def.date;
      bool ok = read_offset_text(value, offset, text);
      mark(marks, bit, ok);
      if (ok) check_test(marks, bit, offset, text, false, false);
      set_test(item, offset, text);
    } else if (item_letter(line, 't')) {
      bool ok = read_number(value, number);
      mark(marks, 16, ok);
      def.date_type = number;
    } else if (item_letter(line, 'l')) {
      bool ok = read_number(value, number);
      mark(marks, 32, ok);
      if (ok) check_length(marks, 32, number);
      def.length = number;
    }
  }
  if (loader.failed || loader.out_of_memory) return;
  check_body(def.name, kHeaderItems, kHeaderComplete, marks, "", "");
}

void code_body(CodeDef& def) {
  BodyMarks marks{};
  LineTest** tests_tail = &def.full_tests;
  while (!loader.failed && !loader.out_of_memory && next_line()) {
    const char* line = loader.line;
    if (skipped_line(line)) continue;
    if (line[0] == '}') break;
    const char* value = line + 2;
    bool has_quote = std::strchr(value, '"') != nullptr;
    std::int16_t offset = 0;
    std::int16_t number = 0;
    char text[kScanFieldSize] = "";
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    if (line[1] != ' ') continue;
    switch (letter) {
      case 'q':
      case 'n':
      case 'p':
      case 'o': {
        unsigned bit = letter == 'q' ? 1 : letter == 'n' ? 4 : letter == 'p' ? 8 : 16;
        LineTest& item = letter == 'q'   ? def.quick
                         : letter == 'n' ? def.name_item
                         : letter == 'p' ? def.part_item
                                         : def.of_part_item;
        bool ok = read_offset_text(value, offset, text);
        if (!ok && has_quote) {
          ok = true;
          offset = 0;
          text[0] = 0;
        }
        mark(marks, bit, ok);
        if (ok)
          check_test(marks, bit, offset, letter == 'q' ? "" : text, false, false, letter != 'q');
        set_test(item, offset, text);
        break;
      }
      case 'f': {
        bool ok = read_offset_text(value, offset, text);
        mark(marks, 2, ok, true);
        if (ok) {
          check_test(marks, 2, offset, text, false, true, true);
          if (LineTest* test = new_test(offset, text)) {
            *tests_tail = test;
            tests_tail = &test->next;
          }
        }
        break;
      }
      case '1':
      case '2':
      case 'e': {
        unsigned bit = letter == '1' ? 32 : letter == '2' ? 64 : 128;
        bool ok = read_text(value, text);
        if (!ok && has_quote) {
          ok = true;
          text[0] = 0;
        }
        mark(marks, bit, ok);
        const char* kept = keep(text);
        if (letter == 'e') {
          marks.too_many &= ~bit;
          if (ok && count_assigning_conversions(text) > kScanFieldCount) marks.too_many |= bit;
          def.end_test = kept;
        } else {
          marks.bad_format &= ~bit;
          if (ok && !print_format_ok(text)) marks.bad_format |= bit;
          (letter == '1' ? def.print_format_1 : def.print_format_2) = kept;
        }
        break;
      }
      case 'i':
      case 't':
      case 'l': {
        unsigned bit = letter == 'i' ? 256 : letter == 't' ? 512 : 1024;
        bool ok = read_number(value, number);
        mark(marks, bit, ok);
        if (letter == 'l' && ok) check_length(marks, bit, number);
        (letter == 'i' ? def.inc_flag : letter == 't' ? def.type : def.length) = number;
        break;
      }
      default:
        break;
    }
  }
  if (loader.failed || loader.out_of_memory) return;
  check_body(def.name, kCodeItems, kCodeComplete, marks, def.print_format_1, def.print_format_2);
}

// The name of a definition: the rest of its line.
const char* definition_name(const char* rest) {
  return keep(rest);
}

void empty_tests(LineTest& test) {
  test.text = "";
  test.offset = 0;
  test.next = nullptr;
}

void new_header(const char* rest) {
  HeaderDef& def = header_defs.def[header_defs.count++];
  def = HeaderDef{};
  def.name = definition_name(rest);
  empty_tests(def.quick);
  empty_tests(def.board);
  empty_tests(def.sender);
  empty_tests(def.date);
  header_body(def);
}

void new_code(const char* rest) {
  CodeDef& def = code_defs.def[code_defs.count++];
  def = CodeDef{};
  def.name = definition_name(rest);
  empty_tests(def.quick);
  empty_tests(def.name_item);
  empty_tests(def.part_item);
  empty_tests(def.of_part_item);
  def.print_format_1 = "";
  def.print_format_2 = "";
  def.end_test = "";
  code_body(def);
}

// ---- Top level ----------------------------------------------------------------------------

// A path or name format keyword; false (reported) when its value is too long.
bool keyword_value(const char* keyword, const char* value, char (&text)[kScanFieldSize]) {
  read_quoted(value, text);
  if (std::strlen(text) < static_cast<std::size_t>(kPathSize)) return true;
  report_heading();
  std::printf("Value of '%.*s' is longer than %d characters:\n'%s'\n",
              static_cast<int>(std::strlen(keyword) - 1), keyword, kPathSize - 1, text);
  return false;
}

void path_line(const char* keyword, const char* value, char (&path)[kPathSize],
               unsigned ignore_bit) {
  char text[kScanFieldSize];
  if (!keyword_value(keyword, value, text)) return;
  if (path[0] == 0 && (run_settings.ignore_flags & ignore_bit) == 0) std::strcpy(path, text);
}

void format_line(const char* keyword, const char* value, char (&format)[kPathSize]) {
  char text[kScanFieldSize];
  if (keyword_value(keyword, value, text)) std::strcpy(format, text);
}

void mycall_line(const char* value) {
  char text[kScanFieldSize];
  if (scan_line(value, "%[ -\xfe]", text) != 1) return;
  strip_enclosing(text);
  if (text[0] == 0 || my_calls.count >= kMaxMyCalls) return;
  for (char* c = text; *c != 0; ++c)
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  std::strcpy(my_calls.call[my_calls.count++], text);
}

void top_level_line() {
  char* line = loader.line;
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
  if (n == 0 || skipped_line(line)) return;
  if (starts_with_nocase(line, "codepath ")) {
    path_line("codepath ", line + 9, run_settings.code_path, kIgnoreCodePath);
  } else if (starts_with_nocase(line, "perspath ")) {
    path_line("perspath ", line + 9, run_settings.personal_path, kIgnorePersonalPath);
  } else if (starts_with_nocase(line, "genpath ")) {
    path_line("genpath ", line + 8, run_settings.general_path, kIgnoreGeneralPath);
  } else if (starts_with_nocase(line, "savename ")) {
    format_line("savename ", line + 9, run_settings.save_name_format);
  } else if (starts_with_nocase(line, "backname ")) {
    format_line("backname ", line + 9, run_settings.back_name_format);
  } else if (starts_with_nocase(line, "mycall ")) {
    mycall_line(line + 7);
  } else if (starts_with_nocase(line, "prompts")) {
    prompt_section();
  } else if (starts_with_nocase(line, "header ")) {
    if (header_defs.count < kMaxHeaderDefs) new_header(line + 7);
  } else if (starts_with_nocase(line, "code ")) {
    if (code_defs.count < kMaxCodeDefs) new_code(line + 5);
  } else if (starts_with_nocase(line, "months")) {
    months_section();
  }
}

// The save and back name formats are applied with one integer argument; anything else in them
// is refused before the run writes a file.
void check_name_formats() {
  const struct {
    const char* keyword;
    const char* format;
  } formats[] = {{"savename", run_settings.save_name_format},
                 {"backname", run_settings.back_name_format}};
  for (const auto& f : formats) {
    if (f.format[0] == 0 || int_name_format_ok(f.format)) continue;
    report_heading();
    std::printf("Format of '%s' not allowed: '%s'\n", f.keyword, f.format);
    report("It may hold text, %% and exactly one integer conversion such as %02d.\n");
    return;
  }
}

ConfigLoad read_config() {
  loader.line_pending = false;
  loader.out_of_memory = false;
  loader.failed = false;
  if (run_settings.first_call[0] != 0) {
    std::strcpy(my_calls.call[my_calls.count++], run_settings.first_call);
  }
  while (!loader.failed && !loader.out_of_memory && next_line()) top_level_line();
  if (!loader.failed && !loader.out_of_memory) check_name_formats();
  vex_reader_close(loader.file);
  if (loader.out_of_memory) {
    report_memory();
    std::fflush(stdout);
    return {false, kExitNoMemory};
  }
  std::fflush(stdout);
  if (loader.failed) return {false, kExitConfigError};
  return {true, 0};
}

bool open_candidate(const char* path) {
  return vex_reader_open(loader.file, path, static_cast<std::size_t>(kFileBufferSize));
}

ConfigLoad not_found() {
  report("\aVEX.CFG not found\n\n");
  std::fflush(stdout);
  return {false, kExitConfigNotFound};
}

}  // namespace

void config_clear() {
  arena_release();
  header_defs = HeaderDefs{};
  code_defs = CodeDefs{};
  global_prompts = nullptr;
  my_calls = MyCalls{};
  month_names = MonthNames{};
}

ConfigLoad load_config_file(const char* path) {
  config_clear();
  if (!open_candidate(path)) return not_found();
  return read_config();
}

ConfigLoad load_config(const char* program_path) {
  config_clear();
  bool opened = false;
  for (const std::string& place : vex::config_places(program_path, vex_environment)) {
    if (place.size() < static_cast<std::size_t>(kCandidateSize))
      opened = open_candidate(place.c_str());
    if (opened) break;
  }
  if (!opened) return not_found();
  return read_config();
}
