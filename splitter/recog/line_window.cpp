#include "splitter/recog/line_window.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LineWindow line_window;

namespace {

// Sets the line end bits of the store's bytes from the word that holds byte `from` up to end
// (bits past end are cleared).
void mark_line_ends(std::size_t from) {
  LineWindow& w = line_window;
  std::size_t words = (w.end + 63) / 64;
  for (std::size_t i = from / 64; i < words; ++i) {
    const char* block = w.store + i * 64;
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    auto part = [&](int n) {
      __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block + n * 16));
      auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
      return static_cast<std::uint64_t>(mask) << (n * 16);
    };
    bits = part(0) | part(1) | part(2) | part(3);
#else
    for (int b = 0; b < 64; ++b) bits |= static_cast<std::uint64_t>(block[b] == '\n') << b;
#endif
    w.line_ends[i] = bits;
  }
  std::size_t used = w.end % 64;
  if (used != 0 && words > 0) w.line_ends[words - 1] &= (std::uint64_t{1} << used) - 1;
}

// Cuts the store's bytes from start[count] on into lines, until line `limit` is cut or the
// bytes run out: up to and including a line feed, at most kLineMaxRead bytes; at the end of
// the capture the rest is the last line.
void cut_lines(int limit) {
  LineWindow& w = line_window;
  std::size_t p = w.start[w.count];
  int count = w.count;
  std::size_t words = (w.end + 63) / 64;
  std::size_t word = p / 64;
  if (p < w.end) {
    std::uint64_t bits = w.line_ends[word] & (~std::uint64_t{0} << (p % 64));
    while (count < limit) {
      while (bits == 0) {
        if (++word >= words) break;
        bits = w.line_ends[word];
      }
      if (bits == 0) break;
      std::size_t feed = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (feed - p >= static_cast<std::size_t>(kLineMaxRead)) {
        p += kLineMaxRead;  // a piece of a long line; the line feed ends a later one
      } else {
        bits &= bits - 1;
        p = feed + 1;
      }
      w.start[++count] = static_cast<std::uint16_t>(p);
    }
  }
  while (count < limit && w.end - p >= static_cast<std::size_t>(kLineMaxRead)) {
    p += kLineMaxRead;
    w.start[++count] = static_cast<std::uint16_t>(p);
  }
  if (count < limit && w.at_end && p < w.end) w.start[++count] = static_cast<std::uint16_t>(w.end);
  w.count = count;
}

// Moves the bytes from line 0 on to the start of the store, with their index, and reads the
// next portion of the capture behind them.
void read_more(VexReader& file) {
  LineWindow& w = line_window;
  std::size_t keep_from = w.start[w.first];
  if (keep_from > 0) {
    std::memmove(w.store, w.store + keep_from, w.end - keep_from);
    int kept = w.count - w.first;
    for (int j = 0; j <= kept; ++j) {
      w.start[j] = static_cast<std::uint16_t>(w.start[w.first + j] - keep_from);
    }
    w.first = 0;
    w.count = kept;
    w.end -= keep_from;
  }
  std::size_t rest = w.start[w.count];
  std::size_t got = vex_read_bytes(file, w.store + w.end, kWindowStoreSize - w.end);
  if (got == 0) w.at_end = true;
  w.end += got;
  mark_line_ends(rest);
}

// Cuts lines (reading on where needed) until the window's ten lines are cut or the capture
// has ended, and up to `ahead` lines from line 0 where the bytes are there. Kept out of line:
// inlined it would weigh on every step.
[[gnu::noinline]] void complete_window(VexReader& file, int ahead) {
  LineWindow& w = line_window;
  cut_lines(w.first + ahead);
  while (w.count - w.first < kWindowLines && !w.at_end) {
    read_more(file);
    cut_lines(w.first + ahead);
  }
}

// A step moves on by one line: lines are cut a few dozen at a time. Passing over lines needs
// no more than the window, and walks the rest without cutting them.
constexpr int kStepAhead = 64;

inline void ensure_window(VexReader& file, int ahead) {
  const LineWindow& w = line_window;
  if (w.count - w.first < kWindowLines) complete_window(file, ahead);
}

}  // namespace

void window_reset() {
  LineWindow& w = line_window;
  w.first = 0;
  w.count = 0;
  w.start[0] = 0;
  w.end = 0;
  w.at_end = false;
  w.number = 0;
  for (long long& n : w.copy_of) n = -1;
  w.state = WindowState::NotFilled;
}

const char* window_step(VexReader& file) {
  LineWindow& w = line_window;
  if (w.state == WindowState::Holding) {
    w.state = WindowState::Normal;
  } else if (w.state == WindowState::NotFilled) {
    window_reset();
    w.state = WindowState::Normal;
  } else {
    if (w.first >= w.count) return nullptr;
    ++w.first;
    ++w.number;
  }
  ensure_window(file, kStepAhead);
  return w.first < w.count ? w.store + w.start[w.first] : nullptr;
}

const char* window_pass_over(VexReader& file, const unsigned char (&table)[256],
                             unsigned char mask, int& skip, long& passed) {
  LineWindow& w = line_window;
  const char* store = w.store;
  if (w.state == WindowState::Holding) {
    w.state = WindowState::Normal;
  } else {
    if (w.first >= w.count) return nullptr;
    ++w.first;
    ++w.number;
  }
  for (; skip > 0; --skip) {
    if (w.first >= w.count) {
      ensure_window(file, kWindowLines);
      if (w.first >= w.count) return nullptr;
    }
    passed += w.start[w.first + 1] - w.start[w.first];
    ++w.first;
    ++w.number;
  }
  while (true) {
    // First the lines already cut.
    int i = w.first;
    while (i < w.count && (table[static_cast<unsigned char>(store[w.start[i]])] & mask) == 0) ++i;
    passed += w.start[i] - w.start[w.first];
    w.number += i - w.first;
    w.first = i;
    if (i < w.count) {
      ensure_window(file, kWindowLines);
      return store + w.start[w.first];
    }
    // Then on from line end to line end through the bytes not cut yet, without cutting them,
    // as long as no line is longer than a line can be.
    std::size_t p = w.start[w.count];
    std::size_t end = w.end;
    long long lines = 0;
    bool found = false;
    if (p < end) {
      found = (table[static_cast<unsigned char>(store[p])] & mask) != 0;
      std::size_t words = (end + 63) / 64;
      std::size_t word = p / 64;
      std::uint64_t bits = w.line_ends[word] & (~std::uint64_t{0} << (p % 64));
      std::size_t last_feed = p - 1;  // before the line at p (wrapping round for 0)
      bool stop = found;
      while (!stop) {
        std::size_t base = word * 64;
        while (bits != 0) {
          std::size_t feed = base + static_cast<std::size_t>(__builtin_ctzll(bits));
          bits &= bits - 1;
          if (feed - last_feed > static_cast<std::size_t>(kLineMaxRead)) {
            stop = true;  // a long line: it comes in pieces, which cutting makes
            break;
          }
          last_feed = feed;
          ++lines;
          if (feed + 1 >= end ||
              (table[static_cast<unsigned char>(store[feed + 1])] & mask) != 0) {
            found = feed + 1 < end;
            stop = true;
            break;
          }
        }
        if (stop || ++word >= words) break;
        bits = w.line_ends[word];
      }
      p = last_feed + 1;
    }
    // Line 0 begins at p: the index starts anew there.
    passed += static_cast<long>(p - w.start[w.first]);
    w.number += lines;
    w.first = 0;
    w.count = 0;
    w.start[0] = static_cast<std::uint16_t>(p);
    ensure_window(file, kWindowLines);
    if (w.first >= w.count) return nullptr;
    if (found) return store + w.start[w.first];
    // A long line, or the end of the portion: its lines are cut and tried as above.
  }
}

char* window_advance(VexReader& file) {
  if (window_step(file) == nullptr) return nullptr;
  return const_cast<char*>(window_line(0));
}

void window_hold() {
  line_window.state = WindowState::Holding;
}

void window_keep_remainder(int n) {
  LineWindow& w = line_window;
  if (w.first >= w.count) return;
  const char* line = window_current();
  int length = window_length(0);
  const void* zero = std::memchr(line, 0, static_cast<std::size_t>(length));
  int text_length = zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - line)
                                    : length;
  if (n <= 0 || n >= text_length) return;
  // The dropped characters are the first of the line: the line now begins behind them.
  w.start[w.first] = static_cast<std::uint16_t>(w.start[w.first] + (text_length - n));
  w.copy_of[w.number % kWindowLines] = -1;
}

bool window_matches_literal(int k, const char* text) {
  if (k < 0 || k >= kWindowLines) return text[0] == 0;
  int length = window_length(k);
  if (length == 0) return text[0] == 0;
  const char* line = line_window.store + line_window.start[line_window.first + k];
  for (int i = 0; text[i] != 0; ++i) {
    // The line's text ends at its length or at a zero byte inside it.
    if (i >= length || line[i] == 0) return false;
    if (text[i] != '~' && text[i] != line[i]) return false;
  }
  return true;
}

const char* window_line(int k) {
  if (k < 0 || k >= kWindowLines) return "";
  LineWindow& w = line_window;
  int i = w.first + k;
  if (i >= w.count) return "";
  long long n = w.number + k;
  char* copy = w.copy[n % kWindowLines];
  if (w.copy_of[n % kWindowLines] != n) {
    std::size_t length = static_cast<std::size_t>(w.start[i + 1] - w.start[i]);
    std::memcpy(copy, w.store + w.start[i], length);
    copy[length] = 0;
    w.copy_of[n % kWindowLines] = n;
  }
  return copy;
}
