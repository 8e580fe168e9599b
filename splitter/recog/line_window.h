// The view of the capture as a window of ten lines: the current line and the nine that follow.
// Lines are read as bytes, at most 254 characters each (a longer line comes in pieces); lines
// past the end of the capture are missing lines that hold no character at all.
//
// The capture is read in portions into the window's store and cut into lines there once, as
// an index of where each line begins; moving the window on is a step along that index. A line
// is copied out with a zero byte behind it only when its text is asked for, so that the many
// lines no test looks at are never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vex_reader.h"
#include "splitter/recog/scanner.h"

constexpr int kWindowLines = 10;
constexpr int kLineBufferSize = 256;
constexpr int kLineMaxRead = 254;  // characters of one line, its line end included
// The capture is read in portions of the file buffer's size behind the window's lines (and
// the few bytes before line 0 that keep the store's line end bits in whole words).
constexpr std::size_t kWindowStoreSize = 16384 + kWindowLines * kLineBufferSize + 64;
static_assert(kWindowStoreSize % 64 == 0, "the line end bits cover the store in whole words");
static_assert(kWindowStoreSize < 65536, "line starts are kept in 16 bits");
// The most bytes ten lines can hold: with this much read behind line 0, every line of the
// window can be cut without reading.
constexpr std::size_t kWindowBytes = kWindowLines * kLineMaxRead;

enum class WindowState { NotFilled, Normal, Holding };

struct LineWindow {
  // The byte behind the last one read is always there to be looked at.
  alignas(64) char store[kWindowStoreSize + 64];
  // One bit per byte of the store, set for a line feed: the line ends of a portion are found
  // in one sweep when it is read.
  std::uint64_t line_ends[kWindowStoreSize / 64];
  // Line i of the index is the store's bytes from start[i] to start[i + 1]. Lines first to
  // count - 1 are cut; the bytes from start[count] to end are not cut yet. Lines are cut as
  // they are looked at: the store always holds kWindowBytes from line 0 on (or the rest of
  // the capture), so that looking at a line never moves the store.
  std::uint16_t start[kWindowStoreSize + 1];
  int first;        // the index of line 0
  int count;        // lines cut
  std::size_t end;  // one past the last byte read into the store
  bool at_end;      // the capture has no more bytes: lines past the cut ones are missing
  // The text of line k asked for is copied to copy[k]. A copy is known by where its line
  // begins in the store and the store's generation, which changes whenever the bytes move.
  std::uint64_t generation;
  char copy[kWindowLines][kLineBufferSize + kScanPadding];
  std::uint64_t copy_of[kWindowLines];  // generation << 16 | start, 0 for none
  // The line before line 0 (line -1), kept in the store: where it begins and its length, -1
  // when there is none.
  int before_start;
  int before_length;
  char before_copy[kLineBufferSize + kScanPadding];
  std::uint64_t before_copy_of;
  WindowState state;
};

extern LineWindow line_window;

// Whether line ends are found with the processor's wider compares where it has them (the
// default) or with those every processor has; returns whether the wider ones are used.
bool window_use_wide_compares(bool wanted);

// Empties the window; the next advance fills it from the start of a capture.
void window_reset();

// Moves the window one line on and returns the current line (its text, zero-terminated), or
// null once the capture has ended. In the holding state it returns the current line again (as
// it stands) and goes back to normal. A line whose first byte is a zero byte is still a line:
// it is returned (its bytes count in window_length(0)) and is recognised as nothing.
char* window_advance(VexReader& file);

// window_advance without making the current line's text: returns the current line's bytes
// (window_length(0) of them, not zero-terminated), or null once the capture has ended.
const char* window_step(VexReader& file);

// Moves the window on as window_step does, then on over the next `skip` lines (counting skip
// down) and over the lines whose first byte b has no bit of `mask` in table[b], adding the
// bytes of all the lines passed over to `passed`; returns the line it stops at, as window_step
// does, or null when the capture ended first. The table must have no bit for the zero byte,
// carriage return and line feed.
const char* window_pass_over(VexReader& file, const unsigned char (&table)[256], unsigned char mask,
                             int& skip, long& passed);

// The next advance returns the current line again (after a repositioning prompt the caller
// has shortened it).
void window_hold();

// After a repositioning prompt with remainder n: line 0 keeps only its last n characters
// (counted up to its first zero byte; bytes after such a byte stay) and its length shrinks to
// match. A remainder of n or more than the line leaves it unchanged.
void window_keep_remainder(int n);

// Line k of the window (0 to 9) as text; a missing line, also for k outside -1 to 9, is "".
// Line -1 is the line before line 0 (a missing line at the first line of a capture), whether
// the window stepped or passed over it.
// The text is followed by at least kScanPadding bytes that may be read (for
// scan_fields_padded).
const char* window_line(int k);

// The text of line k as window_line gives it (its bytes up to the first zero byte), viewed
// where it was read instead of copied; valid until the window moves.
std::string_view window_text(int k);

// Copies the text of line k (as window_text gives it) to `to`, which must have room for
// kLineBufferSize + 16 bytes: the copy goes sixteen bytes at a time, and bytes after the text
// may be overwritten. Returns the text's length.
std::size_t window_copy_text(int k, char* to);

// match_literal(text, window_line(k)), without making the text of line k.
bool window_matches_literal(int k, const char* text);
// The same for a text of `length` characters followed by kScanPadding readable bytes,
// compared sixteen bytes at a time.
bool window_matches_padded(int k, const unsigned char* text, std::size_t length);

// Cuts the lines up to index i (line i - first of the window); false when the capture ends
// before line i.
bool window_cut_to(int i);

// The bytes read into line k (0 to 9), zero bytes inside it included; 0 for a missing line.
inline int window_length(int k) {
  const LineWindow& w = line_window;
  int i = w.first + k;
  if (i >= w.count && !window_cut_to(i)) return 0;
  return w.start[i + 1] - w.start[i];
}

// The bytes of the current line (window_length(0) of them, not zero-terminated).
inline const char* window_current() {
  return line_window.store + line_window.start[line_window.first];
}

// The first byte of line k (0 to 9), 0 for a missing line: enough for the many lines that
// are decided by it, without making the text.
inline unsigned char window_first_byte(int k) {
  const LineWindow& w = line_window;
  int i = w.first + k;
  if (i >= w.count && !window_cut_to(i)) return 0;
  return static_cast<unsigned char>(w.store[w.start[i]]);
}
