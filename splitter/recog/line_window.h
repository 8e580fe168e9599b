// The view of the capture as a window of ten lines: the current line and the nine that follow.
// Lines are read as bytes, at most 254 characters each (a longer line comes in pieces); lines
// past the end of the capture are missing lines that hold no character at all.
#pragma once

#include "platform/vex_reader.h"

constexpr int kWindowLines = 10;
constexpr int kLineBufferSize = 256;
constexpr int kLineMaxRead = 254;  // characters of one line, its line end included

enum class WindowState { NotFilled, Normal, Holding };

struct LineWindow {
  char buffer[kWindowLines][kLineBufferSize];
  char* line[kWindowLines];  // line[0] is the current line; the shift moves these pointers
  int length[kWindowLines];  // bytes read into each line, zero bytes inside it included;
                             // 0 for a missing line
  WindowState state;
};

extern LineWindow line_window;

// Empties the window; the next advance fills it from the start of a capture.
void window_reset();

// Moves the window one line on and returns the current line, or null once the capture has
// ended. In the holding state it returns the current line again (as it stands) and goes back
// to normal. A line whose first byte is a zero byte is still a line: it is returned (its
// bytes count in length[0]) and is recognised as nothing.
char* window_advance(VexReader& file);

// The next advance returns the current line again (after a repositioning prompt the caller
// has shortened it).
void window_hold();

// After a repositioning prompt with remainder n: line 0 keeps only its last n characters
// (counted up to its first zero byte; bytes after such a byte stay) and its length shrinks to
// match. A remainder of n or more than the line leaves it unchanged.
void window_keep_remainder(int n);

// Line k of the window (0 to 9); a missing line, also for k outside 0 to 9, is "".
const char* window_line(int k);
