#include "splitter/recog/recognize.h"

#include <cstdio>
#include <cstring>

#include "splitter/recog/line_window.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"
#include "splitter/recog/test_plan.h"

RecognitionState recognition_state;
FirstByteFilter first_byte_filter;

namespace {

bool tracing() {
  return run_settings.debug;
}

// Whether a literal tested on the line at `offset` already fails at its first character, as
// it does on most lines a test meets.
bool first_character_fails(int offset, const char* text) {
  unsigned char first = static_cast<unsigned char>(text[0]);
  return offset == 0 && first != '~' && first != 0 && window_first_byte(0) != first;
}

bool matches_literal(int offset, const char* text) {
  return !first_character_fails(offset, text) && window_matches_literal(offset, text);
}

// The same for a quick test, through its plan.
bool passes_quick(const LineTest& quick) {
  return !first_character_fails(quick.offset, quick.text) && test_matches_literal(quick);
}

// The assigned fields of the last scan, as the trace shows them.
void trace_fields(int assigned) {
  for (int k = 1; k <= assigned && k <= kScanFieldCount; ++k) {
    std::printf("%02d: '%s'\n", k, scan_field(k));
  }
}

// One test of a code definition (full test or end test): scanned when it has conversions,
// else matched as a literal.
bool code_test(const char* text, const ScanProgram& program, const char* line, bool trace_offset,
               int offset) {
  std::int16_t count = program.conversions;
  if (tracing()) {
    if (trace_offset && offset != 0) std::printf("Line:\n'%s'\n", line);
    std::printf("Format: '%s'\n", text);
    if (trace_offset) std::printf("Offset: %d, ", offset);
  }
  bool passed;
  if (count > 0) {
    std::int16_t result = scan_fields_padded(line, program);
    passed = result == count;
    if (tracing()) {
      std::printf("Parms_OK: %d, required: %d\n", result, count);
      trace_fields(result);
    }
  } else {
    passed = match_literal(text, line);
    if (tracing()) std::fputs(passed ? "Lines Match.\n" : "No Match.\n", stdout);
  }
  if (tracing()) std::fputs("\n", stdout);
  return passed;
}

// One header test: its text split into alternatives at "|"; the first that passes decides.
bool header_test(const LineTest& test) {
  const char* line = nullptr;  // made when a scan or the trace needs it
  for (const TestAlternative& alternative : header_test_plan(test).alternatives) {
    bool passed;
    if (alternative.blank_check) {
      // The line's first byte decides (a missing line has none).
      unsigned char first =
          test.offset >= 0 && test.offset < kWindowLines ? window_first_byte(test.offset) : 0;
      passed = first == '\r' || first == '\n';
      if (tracing()) {
        std::printf("Check for empty line at offset %d: %sOK\n", test.offset, passed ? "" : "not ");
      }
    } else {
      if (line == nullptr) line = window_line(test.offset);
      if (tracing() && test.offset != 0) std::printf("\nLine:\n'%s'\n", line);
      std::int16_t count = alternative.program.conversions;
      std::int16_t result = scan_fields_padded(line, alternative.program);
      passed = result == count;
      if (tracing()) {
        std::printf("Format: '%s'\n", alternative.text.c_str());
        std::printf("Offset: %d line(s)\nParms_OK: %d, required: %d\n", test.offset, result, count);
        trace_fields(result);
      }
    }
    if (passed) return true;
  }
  return false;
}

const HeaderDef* recognize_header() {
  for (int d = 0; d < header_defs.count; ++d) {
    const HeaderDef& def = header_defs.def[d];
    if (!passes_quick(def.quick)) {
      if (tracing()) std::printf("######## Quick test for %s-header failed\n", def.name);
      continue;
    }
    if (tracing()) std::printf("\n######## Checking for %s header:\n", def.name);
    bool passed = true;
    for (const LineTest* test = def.tests; test != nullptr && passed; test = test->next) {
      passed = header_test(*test);
    }
    if (passed) return &def;
  }
  return nullptr;
}

// The trace heading of a prompt pass: the global prompts (header null) or those of a header.
void trace_prompt_heading(const HeaderDef* header) {
  std::fputs("\n+++++++ Checking for ", stdout);
  if (header == nullptr) {
    std::fputs("global prompt:\n", stdout);
    return;
  }
  char heading[kScanFieldSize + 16];
  std::snprintf(heading, sizeof heading, "%s prompt:\n", header->name);
  std::fputs(heading, stdout);
}

// The prompts of one pass (those of `header`, or the global ones when it is null); returns a
// Recognition, or kRecogNothing when none passed.
Recognition recognize_prompt(const Prompt* prompts, const HeaderDef* header, bool entry_open) {
  bool heading_shown = false;
  for (const Prompt* p = prompts; p != nullptr; p = p->next) {
    if (p->repositioning == 0 && !entry_open) continue;
    if (tracing()) {
      if (!heading_shown) {
        trace_prompt_heading(header);
        heading_shown = true;
      }
      std::printf("Format: '%s'\n", p->text);
    }
    bool passed;
    if (p->count > 0) {
      std::int16_t result = scan_result_at_first_byte(window_first_byte(0), p->text);
      if (result == kScanNeedsWalk)
        result = scan_fields_padded(window_line(0), text_program(p->text, p->plan));
      passed = result == p->count;
      if (tracing()) {
        std::printf("Parms_OK: %d, required: %d\n", result, p->count);
        trace_fields(result);
      }
    } else {
      passed = matches_literal(0, p->text);
      if (tracing()) std::fputs(passed ? "Lines Match.\n" : "No Match.\n", stdout);
    }
    if (tracing()) std::fputs("\n", stdout);
    if (!passed) continue;
    if (p->repositioning != 0) {
      int line_length = static_cast<int>(std::strlen(window_line(0)));
      int rest = p->count > 0 ? static_cast<int>(std::strlen(scan_field(p->count)))
                              : line_length - p->length;
      // The rest must be shorter than the line, or classifying it again would never end.
      if (rest > 0 && rest < line_length) {
        if (tracing()) std::fputs("\n\a[repositioning PROMPT recognized] ######\n", stdout);
        return -rest;
      }
    }
    if (tracing()) std::fputs("\n\a[PROMPT recognized] ######################\n", stdout);
    return kRecogPrompt;
  }
  return kRecogNothing;
}

// The cut lines of a header type, tried in file order; returns a cut line Recognition, or
// kRecogNothing when none passed. What follows a cut line's text on the line is its answer
// when it holds at most `answer` characters before the line end: the whole line is cut. Longer
// text there belongs to the entry and is classified again, so a cut that leaves the whole line
// is no cut.
Recognition recognize_cut_line(const HeaderDef& header) {
  bool heading_shown = false;
  for (const CutLine* c = header.cut_lines; c != nullptr; c = c->next) {
    if (tracing()) {
      if (!heading_shown) {
        char heading[kScanFieldSize + 40];
        std::snprintf(heading, sizeof heading, "\n+++++++ Checking for %s cut line:\n",
                      header.name);
        std::fputs(heading, stdout);
        heading_shown = true;
      }
      std::printf("Format: '%s'\n", c->text);
    }
    bool passed;
    if (c->count > 0) {
      std::int16_t result = scan_result_at_first_byte(window_first_byte(0), c->text);
      if (result == kScanNeedsWalk)
        result = scan_fields_padded(window_line(0), text_program(c->text, c->plan));
      passed = result == c->count;
      if (tracing()) {
        std::printf("Parms_OK: %d, required: %d\n", result, c->count);
        trace_fields(result);
      }
    } else {
      passed = matches_literal(0, c->text);
      if (tracing()) std::fputs(passed ? "Lines Match.\n" : "No Match.\n", stdout);
    }
    if (tracing()) std::fputs("\n", stdout);
    if (!passed) continue;
    const char* line = window_line(0);
    int line_length = static_cast<int>(std::strlen(line));
    int rest = c->count > 0 ? static_cast<int>(std::strlen(scan_field(c->count)))
                            : line_length - c->length;
    if (rest < 0 || rest >= line_length) continue;
    int answer = rest;
    while (answer > 0 && (line[line_length - rest + answer - 1] == '\n' ||
                          line[line_length - rest + answer - 1] == '\r'))
      --answer;
    if (tracing()) std::fputs("\n\a[CUT line recognized] ######################\n", stdout);
    return recog_cut_line(answer <= c->answer ? 0 : rest);
  }
  return kRecogNothing;
}

Recognition recognize_code(CodeState code_state) {
  if (tracing()) std::fputs("\n", stdout);
  if (code_state == CodeState::None) {
    for (int d = 0; d < code_defs.count; ++d) {
      const CodeDef& def = code_defs.def[d];
      if (!passes_quick(def.quick)) {
        if (tracing()) std::printf("******** Quick test for %s failed.\n", def.name);
        continue;
      }
      if (tracing()) std::printf("******** Checking for %s file\n", def.name);
      bool passed = true;
      for (const LineTest* test = def.full_tests; test != nullptr && passed; test = test->next) {
        passed = code_test(test->text, test_program(*test), window_line(test->offset), true,
                           test->offset);
      }
      if (!passed) continue;
      if (tracing()) std::fputs("\n\a[Start of code] ##########################\n", stdout);
      recognition_state.current_code = &def;
      return recog_code_start(def.type);
    }
    return kRecogNothing;
  }
  const CodeDef* def = recognition_state.current_code;
  if (def == nullptr) return kRecogNothing;
  if (tracing()) std::printf("******** Checking for end of %s file\n", def->name);
  if (!code_test(def->end_test, text_program(def->end_test, def->end_plan), window_line(0), false,
                 0))
    return kRecogNothing;
  if (tracing()) std::fputs("\n\a[End of code] ############################\n", stdout);
  return recog_code_end(def->type);
}

constexpr unsigned char kScanBlanks[] = {' ', '\r', '\t', '\n'};

void allow_every_byte(unsigned char bit) {
  for (unsigned char& b : first_byte_filter.possible) b |= bit;
}

// A text matched as a literal on the line at `offset`.
void allow_literal(const char* text, int offset, unsigned char bit) {
  if (text == nullptr || offset != 0 || text[0] == 0 || text[0] == '~') {
    allow_every_byte(bit);
    return;
  }
  first_byte_filter.possible[static_cast<unsigned char>(text[0])] |= bit;
}

// A text scanned on line 0 that passes only when it assigns something: its first literal must
// meet the first byte, or blanks the scan skips before a literal that is not a blank.
void allow_scan(const char* text, unsigned char bit) {
  unsigned char first = text == nullptr ? 0 : static_cast<unsigned char>(text[0]);
  if (first == 0 || first == '%') {
    allow_every_byte(bit);
    return;
  }
  first_byte_filter.possible[first] |= bit;
  if (!is_scan_blank(first)) {
    for (unsigned char blank : kScanBlanks) first_byte_filter.possible[blank] |= bit;
  }
}

void allow_prompts(const Prompt* prompts) {
  for (const Prompt* p = prompts; p != nullptr; p = p->next) {
    unsigned char bit = p->repositioning != 0 ? kFilterRepositioning : kFilterOrdinaryPrompt;
    if (p->count > 0) {
      allow_scan(p->text, bit);
    } else {
      allow_literal(p->text, 0, bit);
    }
  }
}

void allow_cut_lines(const CutLine* cuts) {
  for (const CutLine* c = cuts; c != nullptr; c = c->next) {
    if (c->count > 0) {
      allow_scan(c->text, kFilterCutLine);
    } else {
      allow_literal(c->text, 0, kFilterCutLine);
    }
  }
}

void build_first_byte_filter() {
  for (unsigned char& b : first_byte_filter.possible) b = 0;
  for (int d = 0; d < header_defs.count; ++d) {
    allow_literal(header_defs.def[d].quick.text, header_defs.def[d].quick.offset, kFilterHeader);
    allow_prompts(header_defs.def[d].prompts);
    allow_cut_lines(header_defs.def[d].cut_lines);
  }
  allow_prompts(global_prompts);
  for (int d = 0; d < code_defs.count; ++d) {
    const CodeDef& def = code_defs.def[d];
    allow_literal(def.quick.text, def.quick.offset, kFilterCodeStart);
    if (def.end_test == nullptr || count_conversions(def.end_test) > 0) {
      allow_scan(def.end_test, kFilterCodeEnd);
    } else {
      allow_literal(def.end_test, 0, kFilterCodeEnd);
    }
  }
  // A line that begins with one of these holds nothing to recognise.
  first_byte_filter.possible[0] = 0;
  first_byte_filter.possible[static_cast<unsigned char>('\r')] = 0;
  first_byte_filter.possible[static_cast<unsigned char>('\n')] = 0;
  first_byte_filter.built = true;
}

}  // namespace

void recognition_reset() {
  recognition_state.current_header = header_defs.count > 0 ? &header_defs.def[0] : nullptr;
  recognition_state.current_code = nullptr;
  prepare_test_plans();
  build_first_byte_filter();
}

Recognition recognize_line_tested(bool entry_open, CodeState code_state) {
  if (recognition_state.current_header == nullptr && header_defs.count > 0) {
    recognition_state.current_header = &header_defs.def[0];
  }
  if (tracing()) {
    std::printf("\n{[]}=========================================================\n'%s'\n",
                window_line(0));
  } else if (first_byte_filter.built && (first_byte_filter.possible[window_first_byte(0)] &
                                         recognition_tried_tests(entry_open, code_state)) == 0) {
    return kRecogNothing;
  }
  bool ignore_headers = (run_settings.ignore_flags & kIgnoreHeaders) != 0;
  if (!ignore_headers) {
    if (const HeaderDef* def = recognize_header()) {
      recognition_state.current_header = def;
      if (tracing()) std::fputs("\n\a[INFO-header recognized] ######################\n", stdout);
      return kRecogHeader;
    }
    Recognition r = recognize_prompt(global_prompts, nullptr, entry_open);
    if (r != kRecogNothing) return r;
    if (const HeaderDef* current = recognition_state.current_header) {
      r = recognize_prompt(current->prompts, current, entry_open);
      if (r != kRecogNothing) return r;
    }
  }
  if (const HeaderDef* current = recognition_state.current_header) {
    Recognition r = recognize_cut_line(*current);
    if (r != kRecogNothing) return r;
  }
  if (!entry_open && !ignore_headers) return kRecogNothing;
  if ((run_settings.ignore_flags & kIgnoreCodeFiles) != 0) return kRecogNothing;
  return recognize_code(code_state);
}
