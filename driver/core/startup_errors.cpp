#include "driver/core/startup_errors.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

const char* const error_messages[kErrorCount] = {
    "Invalid option (-H for help)",
    "Invalid port",
    "Too many ports",
    "Port not present",
    "Port address out of range",
    "Interrupt out of range",
    "ZIRKO not loaded",
    "ZIRKO already loaded",
    "Invalid version number",
    "Invalid baud rate",
    "Can't open file",
    "Invalid numerical format",
    "IRQ out of range",
    "Invalid clock mode",
    "Number of buffers out of range",
    "Number of channels out of range",
    "Serial modems don't work in this system",
};

const char* error_line(int index) {
  static char line[80];
  if (index < 0 || index >= kErrorCount) index = 0;
  std::snprintf(line, sizeof line, "\nError: %s\r\n", error_messages[index]);
  return line;
}

void fatal_error(int index) {
  console_text(error_line(index));
  std::exit(1);
}
