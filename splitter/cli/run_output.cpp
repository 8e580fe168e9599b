#include "splitter/cli/run_output.h"

#include <cstring>

#include "platform/vex_console.h"
#include "splitter/recog/line_window.h"

namespace vex {

void say(const std::string& text) {
  platform::console_write(text);
}

void report_write_error(const platform::OutFile& file) {
  platform::error_write("\aVEX: Write error.\n: " + platform::error_text(file.error) + "\n");
}

bool write_or_report(platform::OutFile& file, std::string_view bytes) {
  if (platform::out_write(file, bytes)) return true;
  report_write_error(file);
  return false;
}

int close_or_report(platform::OutFile& file) {
  if (!platform::out_is_open(file)) return -1;
  if (!platform::out_flush(file)) {
    report_write_error(file);
    platform::out_close(file);
    return kExitWriteError;
  }
  if (!platform::out_close(file)) {
    say("\aError while closing file.\n");
    return 1;
  }
  return -1;
}

std::string normalised_line(const char* line) {
  std::string text = line;
  if (text.size() >= 2 && text[text.size() - 2] == '\r') {
    text.resize(text.size() - 2);
    text += '\n';
  }
  return text;
}

int remainder_start(int remainder_length) {
  int text_length = static_cast<int>(std::strlen(window_line(0)));
  if (remainder_length <= 0 || remainder_length >= text_length) return -1;
  return text_length - remainder_length;
}

}  // namespace vex
