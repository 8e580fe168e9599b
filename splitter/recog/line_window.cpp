#include "splitter/recog/line_window.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LineWindow line_window;

namespace {

// Line k becomes a missing line.
void make_missing(int k) {
  LineWindow& w = line_window;
  w.line[k] = w.own[k];
  w.line[k][0] = 0;
  w.length[k] = 0;
  w.terminated[k] = true;
}

// Sets the line end bits of the store's bytes before end (whole words: bits past end are
// cleared).
void mark_line_ends() {
  LineWindow& w = line_window;
  std::size_t words = (w.end + 63) / 64;
  for (std::size_t i = 0; i < words; ++i) {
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
  if (used != 0) w.line_ends[words - 1] &= (std::uint64_t{1} << used) - 1;
}

// The first line feed at or after from and before limit (both at most end), or limit.
inline std::size_t next_line_end(std::size_t from, std::size_t limit) {
  const LineWindow& w = line_window;
  if (from >= limit) return limit;
  std::size_t word = from / 64;
  std::uint64_t bits = w.line_ends[word] & (~std::uint64_t{0} << (from % 64));
  std::size_t last_word = (limit - 1) / 64;
  while (bits == 0) {
    if (word == last_word) return limit;
    bits = w.line_ends[++word];
  }
  std::size_t found = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  return found < limit ? found : limit;
}

// Moves the bytes still needed (the lines that are not copies, and the unread rest) to the
// start of the store and reads more of the capture behind them; false when nothing came.
// Kept out of line: it runs once a portion, and inlined it would weigh on every line.
[[gnu::noinline]] bool read_more(VexReader& file) {
  LineWindow& w = line_window;
  std::size_t keep_from = w.next;
  for (int k = 0; k < kWindowLines; ++k) {
    if (!w.terminated[k]) {
      keep_from = static_cast<std::size_t>(w.line[k] - w.store);
      break;
    }
  }
  if (keep_from > 0) {
    std::memmove(w.store, w.store + keep_from, w.end - keep_from);
    for (int k = 0; k < kWindowLines; ++k) {
      if (!w.terminated[k]) w.line[k] -= keep_from;
    }
    w.next -= keep_from;
    w.end -= keep_from;
  }
  std::size_t got = vex_read_bytes(file, w.store + w.end, kWindowStoreSize - w.end);
  w.end += got;
  mark_line_ends();
  return got > 0;
}

// Line k receives the next piece of the capture: up to and including a line feed, at most
// kLineMaxRead bytes, fewer at the end of the capture (none: a missing line).
inline void read_into(VexReader& file, int k) {
  LineWindow& w = line_window;
  while (true) {
    std::size_t available = w.end - w.next;
    std::size_t wanted = available < kLineMaxRead ? available : kLineMaxRead;
    std::size_t line_end = next_line_end(w.next, w.next + wanted);
    std::size_t take = 0;
    if (line_end < w.next + wanted) {
      take = line_end - w.next + 1;
    } else if (available >= kLineMaxRead) {
      take = kLineMaxRead;
    } else if (read_more(file)) {
      continue;
    } else {
      take = available;
    }
    if (take == 0) {
      make_missing(k);
      return;
    }
    w.line[k] = w.store + w.next;
    w.length[k] = static_cast<int>(take);
    w.terminated[k] = false;
    w.next += take;
    return;
  }
}

void set_views() {
  LineWindow& w = line_window;
  w.line = w.line_slot + w.base;
  w.length = w.length_slot + w.base;
  w.terminated = w.terminated_slot + w.base;
  w.own = w.own_slot + w.base;
}

// Moves the entries of lines 1 to 9 of a slot array to its start.
template <typename T>
void move_to_start(T (&slots)[kWindowSlots], int from) {
  std::memmove(slots, slots + from, (kWindowLines - 1) * sizeof(T));
}

// Line 1 becomes line 0, and so on; line 9 is left to be read.
void shift() {
  LineWindow& w = line_window;
  if (w.base + kWindowLines < kWindowSlots) {
    ++w.base;
  } else {
    int from = w.base + 1;
    move_to_start(w.line_slot, from);
    move_to_start(w.length_slot, from);
    move_to_start(w.terminated_slot, from);
    move_to_start(w.own_slot, from);
    w.base = 0;
  }
  set_views();
}

// Copies line k into its own buffer with a zero byte behind it.
void terminate(int k) {
  LineWindow& w = line_window;
  std::memcpy(w.own[k], w.line[k], static_cast<std::size_t>(w.length[k]));
  w.own[k][w.length[k]] = 0;
  w.line[k] = w.own[k];
  w.terminated[k] = true;
}

}  // namespace

void window_reset() {
  LineWindow& w = line_window;
  w.base = 0;
  set_views();
  for (int k = 0; k < kWindowLines; ++k) {
    w.own[k] = w.buffer[k];
    make_missing(k);
  }
  w.next = 0;
  w.end = 0;
  w.state = WindowState::NotFilled;
}

const char* window_step(VexReader& file) {
  LineWindow& w = line_window;
  if (w.state == WindowState::Holding) {
    w.state = WindowState::Normal;
    return w.line[0];
  }
  if (w.state == WindowState::NotFilled) {
    window_reset();
    for (int k = 1; k < kWindowLines; ++k) read_into(file, k);
    w.state = WindowState::Normal;
  }
  char* old_own = w.own[0];
  shift();
  w.own[kWindowLines - 1] = old_own;
  w.terminated[kWindowLines - 1] = true;  // nothing of the store is kept for it
  read_into(file, kWindowLines - 1);
  return w.length[0] > 0 ? w.line[0] : nullptr;
}

char* window_advance(VexReader& file) {
  if (window_step(file) == nullptr) return nullptr;
  if (!line_window.terminated[0]) terminate(0);
  return line_window.line[0];
}

void window_hold() {
  line_window.state = WindowState::Holding;
}

void window_keep_remainder(int n) {
  LineWindow& w = line_window;
  if (!w.terminated[0]) terminate(0);
  int text_length = static_cast<int>(std::strlen(w.line[0]));
  if (n <= 0 || n >= text_length) return;
  int drop = text_length - n;
  std::memmove(w.line[0], w.line[0] + drop, static_cast<std::size_t>(w.length[0] - drop + 1));
  w.length[0] -= drop;
}

bool window_matches_literal(int k, const char* text) {
  if (k < 0 || k >= kWindowLines) return text[0] == 0;
  const char* line = line_window.line[k];
  int length = line_window.length[k];
  for (int i = 0; text[i] != 0; ++i) {
    // The line's text ends at its length or at a zero byte inside it.
    if (i >= length || line[i] == 0) return false;
    if (text[i] != '~' && text[i] != line[i]) return false;
  }
  return true;
}

const char* window_line(int k) {
  if (k < 0 || k >= kWindowLines) return "";
  if (!line_window.terminated[k]) terminate(k);
  return line_window.line[k];
}
