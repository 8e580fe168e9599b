// Classifying the current window line as a header, a prompt, or the start or end of a code
// file, by the definitions of VEX.CFG.
#pragma once

#include "splitter/recog/config_tables.h"

// The result of one classification, in the numeric form the runs work with:
//   0 nothing; 1 header (the current header type changed); 257 prompt;
//   -n repositioning prompt with n characters following it on the line;
//   2 << t start of a code file of type t; 256 + (2 << t) end of the current code file.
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

// Classifies line 0 of line_window. entry_open: the caller is inside an entry (ordinary
// prompts and code files are only looked for then). Uses run_settings' ignore flags, and
// prints the trace on standard output when run_settings.debug is set.
Recognition recognize_line(bool entry_open, CodeState code_state);
