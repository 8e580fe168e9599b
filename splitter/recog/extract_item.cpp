#include "splitter/recog/extract_item.h"

#include <cstring>

#include "splitter/recog/line_window.h"
#include "splitter/recog/scanner.h"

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
  const char* text = item.text != nullptr ? item.text : "";
  std::int16_t count = count_conversions(text);
  if (scan_fields_line(window_line(item.offset), text) == count) {
    copy_cut(destination, scan_field(count), max_length);
  } else {
    copy_cut(destination, default_text, max_length);
  }
}
