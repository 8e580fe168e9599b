// The view of the capture as a window of ten lines: the current line and the nine that follow.
// Lines are read as bytes, at most 254 characters each (a longer line comes in pieces); lines
// past the end of the capture are missing lines that hold no character at all.
//
// The lines stay where the capture was read into the window's store; a line gets its zero byte
// (a copy into one of the ten line buffers) only when its text is asked for, so that the many
// lines no test looks at are never copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vex_reader.h"

constexpr int kWindowLines = 10;
constexpr int kLineBufferSize = 256;
constexpr int kLineMaxRead = 254;  // characters of one line, its line end included
// The capture is read in portions of the file buffer's size behind the window's unused lines.
constexpr std::size_t kWindowStoreSize = 16384 + kWindowLines * kLineBufferSize;

enum class WindowState { NotFilled, Normal, Holding };

// The entries of the ten lines slide along longer arrays: a shift moves the views one entry
// on, and only when they reach the end are the entries moved back to the start.
constexpr int kWindowSlots = 1024;

struct LineWindow {
  char buffer[kWindowLines][kLineBufferSize];
  char** line;       // line[0] is the current line, line[9] the last of the window; in the
                     // store, or in line buffer own[k] once terminated
  int* length;       // bytes read into each line, zero bytes inside it included;
                     // 0 for a missing line
  bool* terminated;  // line[k] is the copy in own[k], followed by a zero byte
  char** own;        // the line buffer that belongs to line k
  int base;          // the slot of line 0
  char* line_slot[kWindowSlots];
  int length_slot[kWindowSlots];
  bool terminated_slot[kWindowSlots];
  char* own_slot[kWindowSlots];
  WindowState state;
  // One bit per byte of the store, set for a line feed: the line ends of a portion are found
  // in one sweep when it is read, not by a search per line.
  std::uint64_t line_ends[kWindowStoreSize / 64];
  alignas(16) char store[kWindowStoreSize];
  std::size_t next;  // first byte of the store not yet in a line
  std::size_t end;   // one past the last byte read into the store
};
static_assert(kWindowStoreSize % 64 == 0, "the line end bits cover the store in whole words");

extern LineWindow line_window;

// Empties the window; the next advance fills it from the start of a capture.
void window_reset();

// Moves the window one line on and returns the current line (its text, zero-terminated), or
// null once the capture has ended. In the holding state it returns the current line again (as
// it stands) and goes back to normal. A line whose first byte is a zero byte is still a line:
// it is returned (its bytes count in length[0]) and is recognised as nothing.
char* window_advance(VexReader& file);

// window_advance without making the current line's text: returns the current line's bytes
// (length[0] of them, not zero-terminated), or null once the capture has ended.
const char* window_step(VexReader& file);

// The next advance returns the current line again (after a repositioning prompt the caller
// has shortened it).
void window_hold();

// After a repositioning prompt with remainder n: line 0 keeps only its last n characters
// (counted up to its first zero byte; bytes after such a byte stay) and its length shrinks to
// match. A remainder of n or more than the line leaves it unchanged.
void window_keep_remainder(int n);

// Line k of the window (0 to 9) as text; a missing line, also for k outside 0 to 9, is "".
const char* window_line(int k);

// match_literal(text, window_line(k)), without making the text of line k.
bool window_matches_literal(int k, const char* text);

// The first byte of line k (0 to 9), 0 for a missing line: enough for the many lines that
// are decided by it, without making the text.
inline unsigned char window_first_byte(int k) {
  return line_window.length[k] > 0 ? static_cast<unsigned char>(line_window.line[k][0]) : 0;
}
