// Fuzzes the scanner's two paths against each other: the plain walk of a format made ready
// and the padded path that window lines take, which compares 16 bytes at a time. The input is
// a format, a zero byte, a line, a zero byte and the bytes that fill the padding behind the line.
// Both must give the same result and leave the same bytes in all twenty fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "splitter/recog/scanner.h"

namespace {

struct Outputs {
  char text[kScanFieldCount][kScanFieldSize];
};
Outputs own;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string format = input.substr(0, split);
  std::string rest = split == std::string::npos ? std::string() : input.substr(split + 1);
  std::size_t line_end = rest.find('\0');
  // Lines reach the scanner cut to 254 characters and at their first zero byte.
  std::string line = rest.substr(0, line_end).substr(0, 254);
  std::string fill = line_end == std::string::npos ? std::string() : rest.substr(line_end + 1);

  std::vector<char> padded(line.size() + 1 + kScanPadding, 0);
  std::memcpy(padded.data(), line.c_str(), line.size() + 1);
  for (std::size_t i = 0; i < kScanPadding && i < fill.size(); ++i)
    padded[line.size() + 1 + i] = fill[i];

  ScanOutput outputs[kScanFieldCount];
  for (int k = 0; k < kScanFieldCount; ++k) outputs[k] = {own.text[k], kScanFieldSize};
  const ScanProgram program = scan_compiled(format.c_str());
  std::memset(&scan_fields, 0x55, sizeof scan_fields);
  std::memset(&own, 0x55, sizeof own);
  std::int16_t plain = scan_run(line.c_str(), program, outputs, kScanFieldCount);
  std::int16_t fast = scan_fields_padded(padded.data(), program);
  if (plain != fast || std::memcmp(&scan_fields, &own, sizeof own) != 0) std::abort();
  // The one-off form and the field form agree with them.
  std::memset(&scan_fields, 0x55, sizeof scan_fields);
  if (scan_fields_line(line.c_str(), format.c_str()) != plain ||
      std::memcmp(&scan_fields, &own, sizeof own) != 0)
    std::abort();
  return 0;
}
