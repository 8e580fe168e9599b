#include "splitter/recog/scanner.h"

#include <algorithm>
#include <cstring>
#include <iterator>

ScanFields scan_fields;

namespace {

constexpr int kNoWidth = 32767;

constexpr bool is_blank(unsigned char c) {
  return is_scan_blank(c);
}

// The value of c as a digit: 0 to 9, letters counted from 10; 99 for anything else.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// One scan in progress: the input position, what has been assigned and the counter of
// consumed characters that "n" reports.
struct Scan {
  const unsigned char* in;
  const ScanOutput* outputs;
  int output_count;
  std::int16_t count;
  int consumed;

  // The result when the input ends before a conversion could finish.
  std::int16_t ended() const { return count != 0 ? count : -1; }

  // Skips blanks; false when the input ended while (or before) skipping.
  bool skip_blanks() {
    while (is_blank(*in)) {
      ++in;
      ++consumed;
    }
    return *in != 0;
  }

  void take() {
    ++in;
    ++consumed;
  }

  // The destination of the next assignment, or null when there is none left.
  const ScanOutput* next_output() const { return count < output_count ? &outputs[count] : nullptr; }

  bool store_number(std::int16_t value) {
    const ScanOutput* out = next_output();
    if (out == nullptr) return false;
    if (out->data != nullptr && out->capacity >= sizeof value) {
      std::memcpy(out->data, &value, sizeof value);
    }
    ++count;
    return true;
  }

  bool store_char(unsigned char c) {
    const ScanOutput* out = next_output();
    if (out == nullptr) return false;
    if (out->data != nullptr && out->capacity >= 1) static_cast<unsigned char*>(out->data)[0] = c;
    ++count;
    return true;
  }

  bool store_text(const unsigned char* text, std::size_t length) {
    const ScanOutput* out = next_output();
    if (out == nullptr) return false;
    if (out->data != nullptr && out->capacity >= 1) {
      std::size_t kept = length < out->capacity - 1 ? length : out->capacity - 1;
      std::memcpy(out->data, text, kept);
      static_cast<char*>(out->data)[kept] = 0;
    }
    ++count;
    return true;
  }
};

enum class Step { Go, Stop };

// Reads the digits of an integer conversion in `base` and stores the value. `negative` comes
// from a sign already taken.
Step read_digits(Scan& s, int base, bool negative, int width, bool suppress, std::int16_t& result) {
  std::uint32_t value = 0;
  int digits = 0;
  while (digits < width) {
    int d = digit_value(*s.in);
    if (d >= base) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    s.take();
    ++digits;
  }
  if (digits == 0) {
    result = s.count;
    return Step::Stop;
  }
  if (negative) value = 0u - value;
  if (!suppress && !s.store_number(static_cast<std::int16_t>(value & 0xFFFFu))) {
    result = s.count;
    return Step::Stop;
  }
  if (*s.in == 0) {
    result = s.count;
    return Step::Stop;
  }
  return Step::Go;
}

// d, u, o, x, X: blanks, a sign (only "+" unless decimal), digits.
Step integer_conversion(Scan& s, int base, bool minus_allowed, int width, bool suppress,
                        std::int16_t& result) {
  if (!s.skip_blanks()) {
    result = s.ended();
    return Step::Stop;
  }
  bool negative = false;
  if (*s.in == '+' || (minus_allowed && *s.in == '-')) {
    negative = *s.in == '-';
    s.take();
    if (*s.in == 0) {
      result = s.ended();
      return Step::Stop;
    }
  }
  return read_digits(s, base, negative, width, suppress, result);
}

// i: a leading "0" chooses the base and is not itself a digit of the number.
Step auto_base_conversion(Scan& s, int width, bool suppress, std::int16_t& result) {
  if (!s.skip_blanks()) {
    result = s.ended();
    return Step::Stop;
  }
  if (*s.in != '0') return integer_conversion(s, 10, true, width, suppress, result);
  s.take();
  if (*s.in == 0) {
    result = s.ended();
    return Step::Stop;
  }
  int base = 10;
  if (*s.in == 'x' || *s.in == 'X') {
    s.take();
    if (*s.in == 0) {
      result = s.ended();
      return Step::Stop;
    }
    base = 16;
  } else if (*s.in >= '0' && *s.in <= '7') {
    base = 8;
  }
  return read_digits(s, base, false, width, suppress, result);
}

// s and [: reads while `member` says so, at most width characters.
Step read_string(Scan& s, const bool (&member)[256], int width, bool suppress,
                 std::int16_t& result) {
  const unsigned char* begin = s.in;
  int read = 0;
  while (read < width && *s.in != 0 && member[*s.in]) {
    s.take();
    ++read;
  }
  if (read == 0) {
    result = s.count;
    return Step::Stop;
  }
  if (!suppress && !s.store_text(begin, static_cast<std::size_t>(read))) {
    result = s.count;
    return Step::Stop;
  }
  if (*s.in == 0) {
    result = s.count;
    return Step::Stop;
  }
  return Step::Go;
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

}  // namespace

std::int16_t scan_line(const char* line, const char* format, const ScanOutput* outputs,
                       int output_count) {
  Scan s{reinterpret_cast<const unsigned char*>(line), outputs, output_count, 0, 0};
  const unsigned char* f = reinterpret_cast<const unsigned char*>(format);
  while (true) {
    if (*f == 0) return s.count;
    if (*f != '%') {
      unsigned char literal = *f++;
      if (*s.in == literal) {  // the common case, decided as the rules below would
        s.take();
        continue;
      }
      if (*s.in == 0) return s.ended();
      if (is_blank(*s.in) && !is_blank(literal)) {
        if (!s.skip_blanks()) return s.ended();
      }
      if (*s.in != literal) return s.count;
      s.take();
      continue;
    }
    ++f;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') {
      if (width < kNoWidth) width = width * 10 + (*f - '0');
      ++f;
    }
    if (width == 0 || width > kNoWidth) width = kNoWidth;
    if (*f == 'h' || *f == 'l') ++f;
    unsigned char conversion = *f;
    if (conversion == 0) return s.count;
    ++f;

    std::int16_t result = 0;
    Step step = Step::Go;
    switch (conversion) {
      case 'd':
      case 'u':
        step = integer_conversion(s, 10, true, width, suppress, result);
        break;
      case 'o':
        step = integer_conversion(s, 8, false, width, suppress, result);
        break;
      case 'x':
      case 'X':
        step = integer_conversion(s, 16, false, width, suppress, result);
        break;
      case 'i':
        step = auto_base_conversion(s, width, suppress, result);
        break;
      case 'c':
        if (*s.in == 0) return s.ended();
        if (!suppress && !s.store_char(*s.in)) return s.count;
        s.take();
        break;
      case 's': {
        s.consumed = 0;
        if (!s.skip_blanks()) return s.ended();
        static constexpr auto not_blank = [] {
          struct Table {
            bool member[256];
          } t{};
          for (int c = 1; c < 256; ++c) t.member[c] = !is_blank(static_cast<unsigned char>(c));
          return t;
        }();
        step = read_string(s, not_blank.member, width, suppress, result);
        break;
      }
      case '[': {
        s.consumed = 0;
        bool member[256];
        bool closed = false;
        f = parse_set(f, member, closed);
        if (!closed && !s.skip_blanks()) return s.ended();
        step = read_string(s, member, width, suppress, result);
        break;
      }
      case 'n':
        if (!suppress && !s.store_number(static_cast<std::int16_t>(s.consumed & 0xFFFF))) {
          return s.count;
        }
        break;
      default:
        if (*s.in == 0) return s.ended();
        if (*s.in != conversion) return s.count;
        s.take();
        break;
    }
    if (step == Step::Stop) return result;
  }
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
