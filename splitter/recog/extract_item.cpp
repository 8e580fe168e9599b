#include "splitter/recog/extract_item.h"

#include <cstring>

#include "splitter/recog/line_window.h"
#include "splitter/recog/scanner.h"
#include "splitter/recog/test_plan.h"

namespace {

void copy_cut(char* destination, const char* text, int max_length) {
  std::size_t length = std::strlen(text);
  if (max_length < 0) max_length = 0;
  if (length > static_cast<std::size_t>(max_length)) length = static_cast<std::size_t>(max_length);
  std::memcpy(destination, text, length);
  destination[length] = 0;
}

}  // namespace

void extract_item(char* destination, const char* default_text, const LineTest& item,
                  int max_length) {
  const ScanProgram& program = test_program(item);
  std::int16_t count = program.conversions;
  if (scan_fields_padded(window_line(item.offset), program) == count) {
    copy_cut(destination, scan_field(count), max_length);
  } else {
    copy_cut(destination, default_text, max_length);
  }
}
