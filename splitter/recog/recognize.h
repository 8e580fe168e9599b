// Classifying the current window line as a header, a prompt, or the start or end of a code
// file, by the definitions of VEX.CFG.
#pragma once

#include "splitter/recog/config_tables.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/run_settings.h"

// The result of one classification, in the numeric form the runs work with:
//   0 nothing; 1 header (the current header type changed); 257 prompt;
//   -n repositioning prompt with n characters following it on the line;
//   2 << t start of a code file of type t; 256 + (2 << t) end of the current code file;
//   512 + n a cut line (a line cut out of the entry, which goes on): n is 0 when the whole line
//   is cut, else the number of characters behind the cut text that belong to the entry.
using Recognition = int;

constexpr Recognition kRecogNothing = 0;
constexpr Recognition kRecogHeader = 1;
constexpr Recognition kRecogPrompt = 257;
constexpr Recognition kRecogCodeStartType0 = 2;
constexpr Recognition kRecogCodeStartType1 = 4;
constexpr Recognition kRecogCodeEndType0 = 258;
constexpr Recognition kRecogCodeEndType1 = 260;

// The start of a code file of `type`. Types other than 0 and 1 make no file in the runs; they
// are all encoded like type 2 (8, and 264 for the end) so that no type can overflow the shift.
constexpr Recognition recog_code_start(int type) {
  return 2 << ((type == 0 || type == 1) ? type : 2);
}
constexpr Recognition recog_code_end(int type) {
  return 256 + recog_code_start(type);
}
constexpr Recognition kRecogCutLine = 512;
constexpr Recognition recog_cut_line(int rest) {
  return kRecogCutLine + rest;
}
constexpr bool is_cut_line(Recognition r) {
  return r >= kRecogCutLine && r < 2 * kRecogCutLine;
}
// The characters behind the cut text that stay in the entry, 0 when the whole line is cut.
constexpr int cut_line_rest(Recognition r) {
  return r - kRecogCutLine;
}
constexpr bool is_repositioning(Recognition r) {
  return r < 0;
}
constexpr int repositioning_length(Recognition r) {
  return -r;
}

// Whether a code file is being written; the run keeps it and passes it to every call.
enum class CodeState { None, Open, Ending };

// Per-run recognition state.
struct RecognitionState {
  const HeaderDef* current_header;  // recognised last; the first definition before that
  const CodeDef* current_code;      // whose start matched last; null before the first
};
extern RecognitionState recognition_state;

// Sets the current header type to the first definition (null without any) and forgets the
// code type. The runs call it once the configuration is loaded: it also notes which first
// bytes of a line some definition could pass on, so that other lines are passed over at once.
void recognition_reset();

// The first bytes of line 0 on which some configured test could pass, one bit for each kind
// of test, since which kinds are tried depends on the call. Every test of line 0 fails at its
// first character on any other byte before it has stored a field, so such a line is nothing
// without trying the tests. Tests of other lines are only reached through a quick test,
// which then lets every byte through.
enum FilterBit : unsigned char {
  kFilterHeader = 1,          // quick tests of the header definitions
  kFilterRepositioning = 2,   // repositioning prompts, tried on every line
  kFilterOrdinaryPrompt = 4,  // ordinary prompts, tried inside an entry
  kFilterCodeStart = 8,       // quick tests of the code definitions
  kFilterCodeEnd = 16,        // end tests of the code definitions
  kFilterCutLine = 32,        // cut lines of the header definitions, tried on every line
};
struct FirstByteFilter {
  unsigned char possible[256];  // FilterBits; none for the zero byte, CR and LF
  bool built;                   // false until recognition_reset: then every line is tried
};
extern FirstByteFilter first_byte_filter;

// The kinds of test recognize_line tries for these arguments and settings.
inline unsigned char recognition_tried_tests(bool entry_open, CodeState code_state) {
  bool ignore_headers = (run_settings.ignore_flags & kIgnoreHeaders) != 0;
  unsigned char tried = kFilterCutLine;
  if (!ignore_headers) {
    tried |= kFilterHeader | kFilterRepositioning;
    if (entry_open) tried |= kFilterOrdinaryPrompt;
  }
  if ((entry_open || ignore_headers) && (run_settings.ignore_flags & kIgnoreCodeFiles) == 0) {
    tried |= code_state == CodeState::None ? kFilterCodeStart : kFilterCodeEnd;
  }
  return tried;
}

// recognize_line for a line that holds something: tries the tests.
Recognition recognize_line_tested(bool entry_open, CodeState code_state);

// Whether the first byte filter decides the lines it passes over: not while tracing, which
// shows every line.
inline bool recognition_filter_usable() {
  return first_byte_filter.built && !run_settings.debug &&
         (recognition_state.current_header != nullptr || header_defs.count == 0);
}

// Classifies line 0 of line_window. entry_open: the caller is inside an entry (ordinary
// prompts and code files are only looked for then). The cut lines of the current header type
// are tried on every line, after the headers and prompts and before the code files. Uses
// run_settings' ignore flags, and prints the trace on standard output when run_settings.debug is
// set. The lines passed over by their first byte are decided here without a call, as nearly every
// line of a capture is.
inline Recognition recognize_line(bool entry_open, CodeState code_state) {
  unsigned char first = window_first_byte(0);
  // A missing line, or one that begins with a zero byte, holds nothing to recognise.
  if (first == 0 || first == '\r' || first == '\n') return kRecogNothing;
  if (recognition_filter_usable() &&
      (first_byte_filter.possible[first] & recognition_tried_tests(entry_open, code_state)) == 0)
    return kRecogNothing;
  return recognize_line_tested(entry_open, code_state);
}
