#include "splitter/recog/run_settings.h"

#include <cstring>

RunSettings run_settings;

void run_settings_reset(RunSettings& settings) {
  std::memset(&settings, 0, sizeof settings);
  settings.numeric_input = -1;
  settings.action = Action::None;
  settings.file_buffer_size = kFileBufferSize;
}
