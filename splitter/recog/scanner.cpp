#include "splitter/recog/scanner.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ScanFields scan_fields;

namespace {

constexpr int kNoWidth = 32767;

// is_scan_blank in one test: the four blanks as bits of a word.
constexpr std::uint64_t kBlankBits = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\r') |
                                     (std::uint64_t{1} << '\t') | (std::uint64_t{1} << '\n');
constexpr bool is_blank(unsigned char c) {
  return c <= ' ' && ((kBlankBits >> c) & 1) != 0;
}
static_assert(is_blank(' ') && is_blank('\r') && is_blank('\t') && is_blank('\n') &&
              !is_blank('\0') && !is_blank('\v') && !is_blank('!'));

// The value of c as a digit: 0 to 9, letters counted from 10; 99 for anything else.
[[gnu::always_inline]] inline int digit_value(unsigned char c) {
  if (static_cast<unsigned>(c - '0') < 10) return c - '0';
  unsigned letter = static_cast<unsigned>((c | 0x20) - 'a');
  if (letter < 26) return static_cast<int>(letter) + 10;
  return 99;
}

// Parses the set that follows "[" into member; returns the format position after it and
// whether a "]" closed it.
const unsigned char* parse_set(const unsigned char* f, bool (&member)[256], bool& closed) {
  bool invert = false;
  if (*f == '^') {
    invert = true;
    ++f;
  }
  // Every byte starts outside the set (inside it when inverted); listed bytes flip.
  std::fill(std::begin(member), std::end(member), invert);
  bool first = true;
  closed = false;
  while (*f != 0) {
    if (*f == ']' && !first) {
      closed = true;
      ++f;
      break;
    }
    unsigned char low = *f;
    if (f[1] == '-' && f[2] != 0 && f[2] > low) {
      for (int c = low; c <= f[2]; ++c) member[c] = !invert;
      f += 3;
    } else {
      member[low] = !invert;
      ++f;
    }
    first = false;
  }
  member[0] = false;
  return f;
}

constexpr ScanSet kNotBlank = [] {
  ScanSet set{};
  for (int c = 1; c < 256; ++c) set.member[c] = !is_blank(static_cast<unsigned char>(c));
  return set;
}();

// memcpy for the few characters a field mostly gets, without a call: overlapping moves of
// eight or four bytes cover every length up to sixteen.
[[gnu::always_inline]] inline void copy_short(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

// One scan in progress: the input position, what has been assigned, and where the counter of
// consumed characters that "n" reports last started.
struct Scan {
  const unsigned char* in;
  const unsigned char* counted_from;
  const ScanOutput* outputs;
  int output_count;
  std::int16_t count;

  // The result when the input ends before a conversion could finish.
  std::int16_t ended() const { return count != 0 ? count : -1; }

  // Skips blanks; false when the input ended while (or before) skipping.
  [[gnu::always_inline]] inline bool skip_blanks() {
    while (is_blank(*in)) ++in;
    return *in != 0;
  }

  // The destination of the next assignment, or null when there is none left.
  [[gnu::always_inline]] inline const ScanOutput* next_output() const {
    return count < output_count ? &outputs[count] : nullptr;
  }

  [[gnu::always_inline]] inline bool store_number(std::int16_t value) {
    const ScanOutput* out = next_output();
    if (out == nullptr) return false;
    if (out->data != nullptr && out->capacity >= sizeof value) {
      std::memcpy(out->data, &value, sizeof value);
    }
    ++count;
    return true;
  }

  [[gnu::always_inline]] inline bool store_char(unsigned char c) {
    const ScanOutput* out = next_output();
    if (out == nullptr) return false;
    if (out->data != nullptr && out->capacity >= 1) static_cast<unsigned char*>(out->data)[0] = c;
    ++count;
    return true;
  }

  [[gnu::always_inline]] inline bool store_text(const unsigned char* text, std::size_t length) {
    const ScanOutput* out = next_output();
    if (out == nullptr) return false;
    if (out->data != nullptr && out->capacity >= 1) {
      std::size_t kept = length < out->capacity - 1 ? length : out->capacity - 1;
      copy_short(out->data, text, kept);
      static_cast<char*>(out->data)[kept] = 0;
    }
    ++count;
    return true;
  }
};

// How a conversion ends: the scan goes on, or it stops with its result.
constexpr std::int16_t kGoOn = -32768;

// Reads the digits of an integer conversion in `base` and stores the value. `negative` comes
// from a sign already taken.
[[gnu::always_inline]] inline std::int16_t read_digits(Scan& s, int base, bool negative, int width,
                                                       bool suppress) {
  std::uint32_t value = 0;
  const unsigned char* in = s.in;
  const unsigned char* begin = in;
  int left = width;
  if (base == 10) {
    while (left != 0 && static_cast<unsigned>(*in - '0') < 10) {
      value = value * 10 + static_cast<std::uint32_t>(*in - '0');
      ++in;
      --left;
    }
  } else {
    while (left != 0) {
      int d = digit_value(*in);
      if (d >= base) break;
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
      ++in;
      --left;
    }
  }
  s.in = in;
  if (in == begin) return s.count;
  if (negative) value = 0u - value;
  if (!suppress && !s.store_number(static_cast<std::int16_t>(value & 0xFFFFu))) return s.count;
  if (*s.in == 0) return s.count;
  return kGoOn;
}

// d, u, o, x, X: blanks, a sign (only "+" unless decimal), digits.
[[gnu::always_inline]] inline std::int16_t integer_conversion(Scan& s, int base, bool minus_allowed,
                                                              int width, bool suppress) {
  if (!s.skip_blanks()) return s.ended();
  bool negative = false;
  if (*s.in == '+' || (minus_allowed && *s.in == '-')) {
    negative = *s.in == '-';
    ++s.in;
    if (*s.in == 0) return s.ended();
  }
  return read_digits(s, base, negative, width, suppress);
}

// i: a leading "0" chooses the base and is not itself a digit of the number.
[[gnu::always_inline]] inline std::int16_t auto_base_conversion(Scan& s, int width, bool suppress) {
  if (!s.skip_blanks()) return s.ended();
  if (*s.in != '0') return integer_conversion(s, 10, true, width, suppress);
  ++s.in;
  if (*s.in == 0) return s.ended();
  int base = 10;
  if (*s.in == 'x' || *s.in == 'X') {
    ++s.in;
    if (*s.in == 0) return s.ended();
    base = 16;
  } else if (*s.in >= '0' && *s.in <= '7') {
    base = 8;
  }
  return read_digits(s, base, false, width, suppress);
}

// s and [: reads while `member` says so (never for the zero byte), at most width characters.
[[gnu::always_inline]] inline std::int16_t read_string(Scan& s, const bool (&member)[256],
                                                       int width, bool suppress) {
  const unsigned char* begin = s.in;
  const unsigned char* in = begin;
  int read = 0;
  while (read < width && member[*in]) {
    ++in;
    ++read;
  }
  s.in = in;
  if (read == 0) return s.count;
  if (!suppress && !s.store_text(begin, static_cast<std::size_t>(read))) return s.count;
  if (*in == 0) return s.count;
  return kGoOn;
}

// A run of literal characters: each is taken when the input has it; blanks of the input are
// passed over before a literal that is not a blank.
[[gnu::always_inline]] inline std::int16_t match_run(Scan& s, const unsigned char* literal,
                                                     const unsigned char* literal_end) {
  const unsigned char* in = s.in;
  while (true) {
    while (literal != literal_end && *in == *literal) {
      ++in;
      ++literal;
    }
    if (literal == literal_end) break;
    if (*in == 0) {
      s.in = in;
      return s.ended();
    }
    if (is_blank(*in) && !is_blank(*literal)) {
      while (is_blank(*in)) ++in;
      if (*in == 0) {
        s.in = in;
        return s.ended();
      }
    }
    if (*in != *literal) {
      s.in = in;
      return s.count;
    }
    ++in;
    ++literal;
  }
  s.in = in;
  return kGoOn;
}

// The operations of a format, in order, ending with End.
void compile_ops(const char* format, ScanProgram& program) {
  const unsigned char* f = reinterpret_cast<const unsigned char*>(format);
  while (true) {
    ScanOp op{};
    op.first = static_cast<std::uint16_t>(program.literals.size());
    while (*f != 0 && *f != '%') program.literals.push_back(*f++);
    op.length = static_cast<std::uint16_t>(program.literals.size() - op.first);
    if (*f == 0) {
      op.kind = ScanOpKind::End;
      program.ops.push_back(op);
      return;
    }
    ++f;
    if (*f == '*') {
      op.suppress = true;
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') {
      if (width < kNoWidth) width = width * 10 + (*f - '0');
      ++f;
    }
    if (width == 0 || width > kNoWidth) width = kNoWidth;
    op.width = static_cast<std::int16_t>(width);
    if (*f == 'h' || *f == 'l') ++f;
    unsigned char conversion = *f;
    if (conversion == 0) {
      op.kind = ScanOpKind::End;
      program.ops.push_back(op);
      return;
    }
    ++f;
    switch (conversion) {
      case 'd':
      case 'u':
        op.kind = ScanOpKind::Integer;
        op.base = 10;
        op.minus_allowed = true;
        break;
      case 'o':
        op.kind = ScanOpKind::Integer;
        op.base = 8;
        break;
      case 'x':
      case 'X':
        op.kind = ScanOpKind::Integer;
        op.base = 16;
        break;
      case 'i':
        op.kind = ScanOpKind::AutoInteger;
        break;
      case 'c':
        op.kind = ScanOpKind::Char;
        break;
      case 's':
        op.kind = ScanOpKind::String;
        break;
      case '[': {
        op.kind = ScanOpKind::Set;
        op.set = static_cast<std::uint16_t>(program.sets.size());
        program.sets.emplace_back();
        f = parse_set(f, program.sets.back().member, op.closed);
        break;
      }
      case 'n':
        op.kind = ScanOpKind::Count;
        break;
      default:
        op.kind = ScanOpKind::Exact;
        op.exact = conversion;
        break;
    }
    program.ops.push_back(op);
  }
}

// The first position where 16 bytes at a and b differ, 16 when they are all equal.
[[gnu::always_inline]] inline unsigned first_difference(const unsigned char* a,
                                                        const unsigned char* b) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  return static_cast<unsigned>(__builtin_ctz(~equal | 0x10000u));
#else
  unsigned i = 0;
  while (i < 16 && a[i] == b[i]) ++i;
  return i;
#endif
}

// The first of 16 bytes that is a blank or the zero byte, 16 when there is none.
[[gnu::always_inline]] inline unsigned first_blank(const unsigned char* a) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                   _mm_cmpeq_epi8(x, _mm_setzero_si128())));
  return static_cast<unsigned>(
      __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(hit)) | 0x10000u));
#else
  unsigned i = 0;
  while (i < 16 && a[i] != 0 && !is_blank(a[i])) ++i;
  return i;
#endif
}

// A literal run on a padded line: whole runs that match are taken 16 bytes at a time; at the
// first byte that differs the rules of match_run decide.
[[gnu::always_inline]] inline std::int16_t match_run_padded(Scan& s, const unsigned char* literal,
                                                            const unsigned char* literal_end) {
  while (literal < literal_end) {
    unsigned same = first_difference(s.in, literal);
    std::size_t left = static_cast<std::size_t>(literal_end - literal);
    if (same >= left) {
      s.in += left;
      return kGoOn;
    }
    s.in += same;
    literal += same;
    if (same == 16) continue;
    // One literal character by the rules, then on.
    std::int16_t result = match_run(s, literal, literal + 1);
    if (result != kGoOn) return result;
    ++literal;
  }
  return kGoOn;
}

// %s on a padded line: the characters up to a blank or the end, 16 at a time.
[[gnu::always_inline]] inline std::int16_t read_word_padded(Scan& s, int width, bool suppress) {
  const unsigned char* begin = s.in;
  const unsigned char* in = begin;
  while (true) {
    unsigned n = first_blank(in);
    in += n;
    if (n < 16) break;
  }
  int read = static_cast<int>(in - begin);
  if (read > width) {
    read = width;
    in = begin + width;
  }
  s.in = in;
  if (read == 0) return s.count;
  if (!suppress && !s.store_text(begin, static_cast<std::size_t>(read))) return s.count;
  if (*in == 0) return s.count;
  return kGoOn;
}

template <bool kPadded>
std::int16_t run_program(const char* line, const ScanProgram& program, const ScanOutput* outputs,
                         int output_count) {
  Scan s{reinterpret_cast<const unsigned char*>(line), reinterpret_cast<const unsigned char*>(line),
         outputs, output_count, 0};
  for (const ScanOp& op : program.ops) {
    std::int16_t result = kGoOn;
    if (op.length != 0) {
      const unsigned char* literal = program.literals.data() + op.first;
      if constexpr (kPadded) {
        result = match_run_padded(s, literal, literal + op.length);
      } else {
        result = match_run(s, literal, literal + op.length);
      }
      if (result != kGoOn) return result;
    }
    switch (op.kind) {
      case ScanOpKind::Exact:
        if (*s.in == 0) return s.ended();
        if (*s.in != op.exact) return s.count;
        ++s.in;
        break;
      case ScanOpKind::Char:
        if (*s.in == 0) return s.ended();
        if (!op.suppress && !s.store_char(*s.in)) return s.count;
        ++s.in;
        break;
      case ScanOpKind::String:
        s.counted_from = s.in;
        if (!s.skip_blanks()) return s.ended();
        if constexpr (kPadded) {
          result = read_word_padded(s, op.width, op.suppress);
        } else {
          result = read_string(s, kNotBlank.member, op.width, op.suppress);
        }
        break;
      case ScanOpKind::Set:
        s.counted_from = s.in;
        if (!op.closed && !s.skip_blanks()) return s.ended();
        result = read_string(s, program.sets[op.set].member, op.width, op.suppress);
        break;
      case ScanOpKind::Count:
        if (!op.suppress &&
            !s.store_number(static_cast<std::int16_t>((s.in - s.counted_from) & 0xFFFF))) {
          return s.count;
        }
        break;
      case ScanOpKind::Integer:
        result = integer_conversion(s, op.base, op.minus_allowed, op.width, op.suppress);
        break;
      case ScanOpKind::AutoInteger:
        result = auto_base_conversion(s, op.width, op.suppress);
        break;
      case ScanOpKind::End:
        return s.count;
    }
    if (result != kGoOn) return result;
  }
  return s.count;
}

}  // namespace

void scan_compile(const char* format, ScanProgram& program) {
  program.ops.clear();
  program.literals.clear();
  program.sets.clear();
  program.conversions = count_conversions(format);
  program.first = static_cast<unsigned char>(format[0]);
  compile_ops(format, program);
  // Literal runs are read kScanPadding bytes at a time.
  program.literals.insert(program.literals.end(), kScanPadding, 0);
}

std::int16_t scan_run(const char* line, const ScanProgram& program, const ScanOutput* outputs,
                      int output_count) {
  return run_program<false>(line, program, outputs, output_count);
}

std::int16_t scan_line(const char* line, const char* format, const ScanOutput* outputs,
                       int output_count) {
  ScanProgram program;
  scan_compile(format, program);
  return scan_run(line, program, outputs, output_count);
}

ScanProgram scan_compiled(const char* format) {
  ScanProgram program;
  scan_compile(format, program);
  return program;
}

const char* scan_field(int k) {
  if (k < 1 || k > kScanFieldCount) return "";
  char* field = scan_fields.field[k - 1];
  field[kScanFieldSize - 1] = 0;  // a field that never held text still reads as one
  return field;
}

std::int16_t scan_field_number(int k) {
  if (k < 1 || k > kScanFieldCount) return 0;
  std::int16_t value;
  std::memcpy(&value, scan_fields.field[k - 1], sizeof value);
  return value;
}

namespace {

// The outputs of every configured test: the fields never move, so the list is made once.
struct FieldOutputs {
  ScanOutput output[kScanFieldCount];
};
const FieldOutputs field_outputs = [] {
  FieldOutputs list{};
  for (int k = 0; k < kScanFieldCount; ++k) list.output[k] = {scan_fields.field[k], kScanFieldSize};
  return list;
}();

}  // namespace

std::int16_t scan_fields_line(const char* line, const char* format) {
  // Nearly every line a test meets fails at the format's first literal.
  std::int16_t known = scan_result_at_first_byte(static_cast<unsigned char>(line[0]), format);
  if (known != kScanNeedsWalk) return known;
  return scan_line(line, format, field_outputs.output, kScanFieldCount);
}

std::int16_t scan_fields_padded(const char* line, const ScanProgram& program) {
  const char first[2] = {static_cast<char>(program.first), 0};
  std::int16_t known = scan_result_at_first_byte(static_cast<unsigned char>(line[0]), first);
  if (known != kScanNeedsWalk) return known;
  return run_program<true>(line, program, field_outputs.output, kScanFieldCount);
}

bool match_literal(const char* text, const char* line) {
  for (; *text != 0; ++text, ++line) {
    if (*line == 0) return false;
    if (*text != '~' && *text != *line) return false;
  }
  return true;
}

std::int16_t count_conversions(const char* text) {
  std::int16_t count = 0;
  while (*text != 0) {
    if (*text == '%') {
      if (text[1] == '%') {
        text += 2;
        continue;
      }
      if (count < 32767) ++count;
    }
    ++text;
  }
  return count;
}

int count_assigning_conversions(const char* text) {
  const unsigned char* f = reinterpret_cast<const unsigned char*>(text);
  int count = 0;
  while (*f != 0) {
    if (*f++ != '%') continue;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    while (*f >= '0' && *f <= '9') ++f;
    if (*f == 'h' || *f == 'l') ++f;
    unsigned char conversion = *f;
    if (conversion == 0) break;
    ++f;
    if (conversion == '[') {
      bool member[256];
      bool closed = false;
      f = parse_set(f, member, closed);
    } else if (std::strchr("duoxXicsn", conversion) == nullptr) {
      continue;  // matched as a literal
    }
    if (!suppress) ++count;
  }
  return count;
}

bool line_test_passes(const char* text, const char* line) {
  std::int16_t count = count_conversions(text);
  if (count > 0) return scan_fields_line(line, text) == count;
  return match_literal(text, line);
}
