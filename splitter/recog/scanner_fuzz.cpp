// Fuzzes the scanner and the name format checks: the input is a format, a zero byte, then a
// line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "splitter/recog/name_format.h"
#include "splitter/recog/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string format = input.substr(0, split);
  std::string line = split == std::string::npos ? std::string() : input.substr(split + 1);
  // Lines reach the scanner cut to 254 characters and at their first zero byte.
  line = line.substr(0, 254).c_str();

  scan_fields_line(line.c_str(), format.c_str());
  std::int16_t number = 0;
  char small[3];
  scan_line(line.c_str(), format.c_str(), number, small);
  match_literal(format.c_str(), line.c_str());
  count_conversions(format.c_str());
  count_assigning_conversions(format.c_str());
  line_test_passes(format.c_str(), line.c_str());

  char name[80];
  format_int_name(name, sizeof name, format.c_str(), -12345);
  format_print_name(name, sizeof name, format.c_str(), line.c_str(), 7);
  return 0;
}
