#include "splitter/recog/line_window.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

LineWindow line_window;

namespace {

// The line end bits of the 64 bytes at block.
inline std::uint64_t line_end_bits(const char* block) {
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  auto part = [&](int n) {
    __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block + n * 16));
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    return static_cast<std::uint64_t>(mask) << (n * 16);
  };
  return part(0) | part(1) | part(2) | part(3);
#else
  std::uint64_t bits = 0;
  for (int b = 0; b < 64; ++b) bits |= static_cast<std::uint64_t>(block[b] == '\n') << b;
  return bits;
#endif
}

void mark_words(std::size_t first_word, std::size_t words) {
  LineWindow& w = line_window;
  for (std::size_t i = first_word; i < words; ++i) w.line_ends[i] = line_end_bits(w.store + i * 64);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with 32-byte compares, on processors that have them.
[[gnu::target("avx2")]] void mark_words_avx2(std::size_t first_word, std::size_t words) {
  LineWindow& w = line_window;
  const __m256i feed = _mm256_set1_epi8('\n');
  for (std::size_t i = first_word; i < words; ++i) {
    const char* block = w.store + i * 64;
    __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(block));
    __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(block + 32));
    auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)));
    auto high_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)));
    w.line_ends[i] = static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
  }
}

bool has_avx2() {
  __builtin_cpu_init();  // this runs before main, perhaps before the processor was looked at
  return __builtin_cpu_supports("avx2");
}
void (*mark_words_here)(std::size_t, std::size_t) = has_avx2() ? mark_words_avx2 : mark_words;
#else
bool has_avx2() {
  return false;
}
void (*mark_words_here)(std::size_t, std::size_t) = mark_words;
#endif

// Sets the line end bits of the store's bytes from the word that holds byte `from` up to end
// (bits past end are cleared).
void mark_line_ends(std::size_t from) {
  LineWindow& w = line_window;
  std::size_t words = (w.end + 63) / 64;
  if (from / 64 < words) mark_words_here(from / 64, words);
  std::size_t used = w.end % 64;
  if (used != 0 && words > 0) w.line_ends[words - 1] &= (std::uint64_t{1} << used) - 1;
}

// Cuts the store's bytes from start[count] on into lines, until index `limit` is reached or
// the bytes run out: up to and including a line feed, at most kLineMaxRead bytes; at the end
// of the capture the rest is the last line.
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

// Moves the bytes from line 0 on (from the start of its word of line end bits) to the start of
// the store, with their index and bits, and reads the next portion of the capture behind them.
[[gnu::noinline]] void read_more(VexReader& file) {
  LineWindow& w = line_window;
  std::size_t keep_from = w.start[w.first];
  // The line before line 0 stays too.
  if (w.before_length > 0 && static_cast<std::size_t>(w.before_start) < keep_from)
    keep_from = static_cast<std::size_t>(w.before_start);
  keep_from &= ~std::size_t{63};
  if (keep_from > 0) {
    std::size_t words = (w.end + 63) / 64;
    std::memmove(w.store, w.store + keep_from, w.end - keep_from);
    std::memmove(w.line_ends, w.line_ends + keep_from / 64,
                 (words - keep_from / 64) * sizeof w.line_ends[0]);
    int kept = w.count - w.first;
    for (int j = 0; j <= kept; ++j) {
      w.start[j] = static_cast<std::uint16_t>(w.start[w.first + j] - keep_from);
    }
    w.first = 0;
    w.count = kept;
    w.end -= keep_from;
    if (w.before_length > 0) w.before_start -= static_cast<int>(keep_from);
    ++w.generation;
  }
  std::size_t old_end = w.end;
  std::size_t got = vex_read_bytes(file, w.store + w.end, kWindowStoreSize - w.end);
  if (got == 0) w.at_end = true;
  w.end += got;
  mark_line_ends(old_end);
}

// Copies a line of the store sixteen bytes at a time to a buffer with room for sixteen more
// bytes than the line (the store has them behind its last byte).
inline void copy_padded(char* to, const char* from, std::size_t length) {
#if defined(__SSE2__)
  for (std::size_t done = 0; done < length; done += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done)));
  }
#else
  std::memcpy(to, from, length);
#endif
}

// Reads on until the store holds kWindowBytes from line 0 on, or the capture has ended.
inline void ensure_bytes(VexReader& file) {
  LineWindow& w = line_window;
  while (!w.at_end && w.end - w.start[w.first] < kWindowBytes) read_more(file);
}

// A step moves on by one line: lines are then cut a few dozen at a time.
constexpr int kStepAhead = 64;

}  // namespace

bool window_use_wide_compares(bool wanted) {
#if defined(__x86_64__) && defined(__GNUC__)
  bool available = has_avx2();
  mark_words_here = wanted && available ? mark_words_avx2 : mark_words;
  return wanted && available;
#else
  return false;
#endif
}

bool window_cut_to(int i) {
  LineWindow& w = line_window;
  if (i < w.first || i >= w.first + kWindowLines) return false;
  // A line looked at is mostly followed by a look at the next ones (the lines of a header).
  if (i >= w.count) cut_lines(i + 4 < w.first + kWindowLines ? i + 4 : w.first + kWindowLines);
  return i < w.count;
}

void window_reset() {
  LineWindow& w = line_window;
  w.first = 0;
  w.count = 0;
  w.start[0] = 0;
  w.end = 0;
  w.at_end = false;
  ++w.generation;
  for (std::uint64_t& key : w.copy_of) key = 0;
  w.before_start = -1;
  w.before_length = -1;
  w.before_copy_of = 0;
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
    if (w.first >= w.count) return nullptr;  // the capture had ended at line 0
    // Line 0 (as it stands, perhaps shortened) becomes the line before.
    w.before_start = w.start[w.first];
    w.before_length = w.start[w.first + 1] - w.start[w.first];
    ++w.first;
  }
  ensure_bytes(file);
  if (w.first >= w.count) cut_lines(w.first + kStepAhead);
  return w.first < w.count ? w.store + w.start[w.first] : nullptr;
}

const char* window_pass_over(VexReader& file, const unsigned char (&table)[256], unsigned char mask,
                             int& skip, long& passed) {
  LineWindow& w = line_window;
  const char* store = w.store;
  // The line before the one it stops at is kept as window_step keeps it: every line passed
  // over becomes the line before, the last of them stays.
  auto keep_before = [&w](int i) {
    w.before_start = w.start[i];
    w.before_length = w.start[i + 1] - w.start[i];
  };
  if (w.state == WindowState::Holding) {
    w.state = WindowState::Normal;
  } else {
    if (w.first >= w.count) return nullptr;
    keep_before(w.first);
    ++w.first;
  }
  for (; skip > 0; --skip) {
    if (w.first >= w.count) {
      ensure_bytes(file);
      cut_lines(w.first + 1);
      if (w.first >= w.count) return nullptr;
    }
    passed += w.start[w.first + 1] - w.start[w.first];
    keep_before(w.first);
    ++w.first;
  }
  while (true) {
    // First the lines already cut.
    int i = w.first;
    while (i < w.count && (table[static_cast<unsigned char>(store[w.start[i]])] & mask) == 0) ++i;
    passed += w.start[i] - w.start[w.first];
    if (i > w.first) keep_before(i - 1);
    w.first = i;
    if (i < w.count) {
      ensure_bytes(file);
      return store + w.start[w.first];
    }
    // Then on from line end to line end through the bytes not cut yet, without cutting them,
    // as long as no line is longer than a line can be.
    std::size_t p = w.start[w.count];
    std::size_t end = w.end;
    bool found = false;
    if (p < end) {
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(store);
      std::size_t words = (end + 63) / 64;
      std::size_t word = p / 64;
      std::size_t base = word * 64;
      std::uint64_t bits = w.line_ends[word] & (~std::uint64_t{0} << (p % 64));
      std::size_t last_feed = p - 1;        // before the line at p (wrapping round for 0)
      std::size_t feed_before = last_feed;  // the line end before last_feed, once one is passed
      if ((table[bytes[p]] & mask) != 0) {
        found = true;
      } else {
        while (true) {
          while (bits != 0) {
            std::size_t feed = base + static_cast<std::size_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            if (feed - last_feed > static_cast<std::size_t>(kLineMaxRead)) goto walked;  // long
            feed_before = last_feed;
            last_feed = feed;
            // The byte behind the last one read may be looked at (it begins no line).
            if ((table[bytes[feed + 1]] & mask) != 0) {
              found = feed + 1 < end;
              goto walked;
            }
          }
          if (++word >= words) break;
          bits = w.line_ends[word];
          base += 64;
        }
      walked:;
      }
      p = last_feed + 1;
      if (feed_before != last_feed) {
        w.before_start = static_cast<int>(feed_before + 1);
        w.before_length = static_cast<int>(last_feed - feed_before);
      }
    }
    // Line 0 begins at p: the index starts anew there.
    passed += static_cast<long>(p - w.start[w.first]);
    w.first = 0;
    w.count = 0;
    w.start[0] = static_cast<std::uint16_t>(p);
    ensure_bytes(file);
    cut_lines(1);
    if (w.first >= w.count) return nullptr;
    if (found) return store + w.start[w.first];
    // A long line, or the end of the bytes read: tried as above, then walked on.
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
  if (window_length(0) == 0) return;
  std::string_view text = window_text(0);
  int text_length = static_cast<int>(text.size());
  if (n <= 0 || n >= text_length) return;
  // The dropped characters are the first of the line: the line now begins behind them.
  w.start[w.first] = static_cast<std::uint16_t>(w.start[w.first] + (text_length - n));
}

std::string_view window_text(int k) {
  if (k < 0 || k >= kWindowLines) return {};
  int length = window_length(k);
  if (length == 0) return {};
  const char* line = line_window.store + line_window.start[line_window.first + k];
  const void* zero = std::memchr(line, 0, static_cast<std::size_t>(length));
  std::size_t text_length = zero != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(zero) - line)
                                : static_cast<std::size_t>(length);
  return {line, text_length};
}

std::size_t window_copy_text(int k, char* to) {
  if (k < 0 || k >= kWindowLines) return 0;
  std::size_t length = static_cast<std::size_t>(window_length(k));
  const char* line = line_window.store + line_window.start[line_window.first + k];
  // The store has room behind its last byte for the sixteen bytes read past a line's end.
  for (std::size_t done = 0; done < length; done += 16) {
#if defined(__SSE2__)
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), bytes);
    auto zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    if (zeros != 0) {
      std::size_t text = done + static_cast<std::size_t>(__builtin_ctz(zeros));
      return text < length ? text : length;
    }
#else
    for (std::size_t i = done; i < done + 16; ++i) {
      to[i] = line[i];
      if (line[i] == 0) return i < length ? i : length;
    }
#endif
  }
  return length;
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

namespace {
// A missing line's text, with the padding every window line has.
const char kMissingLine[kScanPadding + 1] = {};
}  // namespace

bool window_matches_padded(int k, const unsigned char* text, std::size_t length) {
  if (k < 0 || k >= kWindowLines) return length == 0;
  // A text longer than the line fails where the line ends.
  if (length > static_cast<std::size_t>(window_length(k))) return false;
  if (length == 0) return true;
  const auto* line = reinterpret_cast<const unsigned char*>(
      line_window.store + line_window.start[line_window.first + k]);
  for (std::size_t done = 0; done < length; done += 16) {
    std::size_t left = length - done;
    unsigned wanted = left >= 16 ? 0xFFFFu : (1u << left) - 1;
    unsigned bad = 0;
#if defined(__SSE2__)
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + done));
    __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done));
    // Each character of the text is met by the same byte or, for "~", by any byte but the
    // zero byte that ends the line's text.
    __m128i same =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, want), _mm_cmpeq_epi8(want, _mm_set1_epi8('~')));
    __m128i ended = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    bad = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(same, _mm_set1_epi8(-1))) |
                                _mm_movemask_epi8(ended));
#else
    for (unsigned i = 0; i < 16; ++i) {
      unsigned char c = line[done + i], t = text[done + i];
      if (c == 0 || (t != '~' && t != c)) bad |= 1u << i;
    }
#endif
    if ((bad & wanted) != 0) return false;
  }
  return true;
}

const char* window_line(int k) {
  LineWindow& w = line_window;
  if (k == -1) {
    if (w.before_length <= 0) return kMissingLine;
    auto start = static_cast<std::uint16_t>(w.before_start);
    std::uint64_t key = w.generation << 16 | start;
    if (w.before_copy_of != key) {
      auto length = static_cast<std::size_t>(w.before_length);
      copy_padded(w.before_copy, w.store + start, length);
      w.before_copy[length] = 0;
      w.before_copy_of = key;
    }
    return w.before_copy;
  }
  if (k < 0 || k >= kWindowLines) return kMissingLine;
  int length = window_length(k);
  if (length == 0) return kMissingLine;
  std::uint16_t start = w.start[w.first + k];
  std::uint64_t key = w.generation << 16 | start;
  if (w.copy_of[k] != key) {
    copy_padded(w.copy[k], w.store + start, static_cast<std::size_t>(length));
    w.copy[k][length] = 0;
    w.copy_of[k] = key;
  }
  return w.copy[k];
}
