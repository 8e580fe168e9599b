// The line scanner: an sscanf-like matcher with rules of its own, the literal prefix test with
// its one-character wildcard, and the conversion counter. Every configured test of VEX.CFG goes
// through these; the scans of configured tests land in the shared ScanFields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// One destination of scan_line. An integer conversion stores a 16-bit value in the first two
// bytes (capacity >= 2), a character conversion one byte, a string conversion its characters
// and a zero byte, cut to capacity - 1 characters. "n" stores the consumed-character counter
// as an integer.
struct ScanOutput {
  void* data;
  std::size_t capacity;
};

inline ScanOutput scan_out(std::int16_t& value) {
  return {&value, sizeof value};
}
template <std::size_t N>
inline ScanOutput scan_out(char (&text)[N]) {
  return {text, N};
}

// A format made ready for scanning many lines: its conversions and sets parsed once, each
// with the run of literal characters before it.
enum class ScanOpKind : std::uint8_t {
  Exact,        // "%%" and unknown conversions: this one character, no blank skipped
  Char,         // c
  String,       // s
  Set,          // [
  Count,        // n
  Integer,      // d u o x X
  AutoInteger,  // i
  End,          // the end of the format, also a "%" that ends it
};
struct ScanOp {
  std::uint16_t first;   // the literal characters before the conversion: a run of
  std::uint16_t length;  // ScanProgram::literals, maybe empty
  ScanOpKind kind;
  bool suppress;
  bool minus_allowed;  // Integer
  bool closed;         // Set: a "]" closed it
  std::uint8_t base;   // Integer
  unsigned char exact;
  std::int16_t width;
  std::uint16_t set;  // Set: the set's index in ScanProgram::sets
};
struct ScanSet {
  bool member[256];
};
struct ScanProgram {
  std::vector<ScanOp> ops;  // ending with End
  std::vector<unsigned char> literals;
  std::vector<ScanSet> sets;
  std::int16_t conversions = 0;  // count_conversions of the format
  unsigned char first = 0;       // the format's first character
};

// Makes `format` ready; scan_run(line, program, ...) then gives what scan_line(line, format,
// ...) gives. A caller that scans many lines with one format keeps its program.
void scan_compile(const char* format, ScanProgram& program);
ScanProgram scan_compiled(const char* format);
std::int16_t scan_run(const char* line, const ScanProgram& program, const ScanOutput* outputs,
                      int output_count);

// Applies `format` to `line` (both zero-terminated) and returns the number of assigned
// conversions, or -1 when the input ended before the first assignment. Assignment k goes to
// outputs[k - 1]; an assignment beyond output_count is not stored and ends the scan. The format
// is made ready anew on every call.
std::int16_t scan_line(const char* line, const char* format, const ScanOutput* outputs,
                       int output_count);

// The convenient form for callers with their own outputs: 16-bit numbers and char arrays.
template <typename T>
concept ScanTarget = std::is_same_v<T, std::int16_t> ||
    (std::is_array_v<T>&& std::is_same_v<std::remove_extent_t<T>, char>);

template <ScanTarget... Outputs>
std::int16_t scan_line(const char* line, const char* format, Outputs&... outputs) {
  const ScanOutput list[] = {scan_out(outputs)..., ScanOutput{nullptr, 0}};
  return scan_line(line, format, list, static_cast<int>(sizeof...(Outputs)));
}
template <ScanTarget... Outputs>
std::int16_t scan_run(const char* line, const ScanProgram& program, Outputs&... outputs) {
  const ScanOutput list[] = {scan_out(outputs)..., ScanOutput{nullptr, 0}};
  return scan_run(line, program, list, static_cast<int>(sizeof...(Outputs)));
}

// The scanner's blanks: blank, carriage return, tab and line feed.
constexpr bool is_scan_blank(unsigned char c) {
  return c == ' ' || c == '\r' || c == '\t' || c == '\n';
}

// The twenty 256-byte result fields of configured tests, numbered 1 to 20. Nothing clears them
// between scans: a field keeps what the last scan that assigned it stored.
constexpr int kScanFieldCount = 20;
constexpr int kScanFieldSize = 256;
struct ScanFields {
  char field[kScanFieldCount][kScanFieldSize];
};
extern ScanFields scan_fields;

// Field k (1 to 20) as text; an out-of-range k yields an empty text.
const char* scan_field(int k);
// The 16-bit number an integer conversion stored in field k.
std::int16_t scan_field_number(int k);

// scan_line into ScanFields 1 to 20: the form every configured test uses.
std::int16_t scan_fields_line(const char* line, const char* format);

// scan_fields_line through a program made ready, for a line followed by at least kScanPadding
// bytes that may be read (window lines are): literals and strings are compared many bytes at a
// time.
constexpr std::size_t kScanPadding = 16;
std::int16_t scan_fields_padded(const char* line, const ScanProgram& program);

// What scan_line gives, from the first byte of the line alone, when the format's first
// literal already fails on it (-1 for an empty line, else 0; nothing is stored), or
// kScanNeedsWalk when only the whole scan can tell.
constexpr std::int16_t kScanNeedsWalk = -2;
inline std::int16_t scan_result_at_first_byte(unsigned char first_byte, const char* format) {
  unsigned char literal = static_cast<unsigned char>(format[0]);
  if (literal == '%' || literal == 0 || first_byte == literal ||
      (is_scan_blank(first_byte) && !is_scan_blank(literal)))
    return kScanNeedsWalk;
  return first_byte == 0 ? -1 : 0;
}

// Whether `line` begins with `text`, each "~" of the text matching any one character (but not
// the end of the line).
bool match_literal(const char* text, const char* line);

// The number of "%" not followed by another "%"; "%%" counts none and both are passed over.
std::int16_t count_conversions(const char* text);

// The number of conversions that assign (those without "*"), as the scanner walks the format;
// the configuration refuses a test with more than kScanFieldCount of them.
int count_assigning_conversions(const char* text);

// The rule of every configured test: a text with conversions passes when the scan assigns all
// of them; a text without conversions passes when it matches as a literal.
bool line_test_passes(const char* text, const char* line);
