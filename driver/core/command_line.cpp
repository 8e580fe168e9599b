#include "driver/core/command_line.h"

#include <cstring>
#include <string>

#include "driver/core/driver_options.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"

namespace {

void upper_case(std::string* text) {
  for (char& c : *text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool copy_text(char* to, const char* from) {
  if (std::strlen(from) >= kTextSize) return false;
  std::strcpy(to, from);
  return true;
}

// The first field of `text` as a number; -1 for a bad field (error 11), 0 when empty.
std::int32_t number_field(int radix, char* text) {
  return parse_option_number(radix, next_field(text));
}

int read_option(std::string& arg, const char* typed, StartAction* action, bool* done) {
  char* rest = &arg[2];
  switch (arg[1]) {
    case 'B':
      if (arg[2] == 'U') {
        std::int32_t n = number_field(10, &arg[3]);
        if (n == kBadNumber) return kErrNumberFormat;
        driver_options.buffer_count = static_cast<std::uint16_t>(n);
        return kErrNone;
      }
      return copy_text(driver_options.baud_list, rest) ? kErrNone : kErrInvalidOption;
    case 'C':
      if (arg[2] == 'H') {
        std::int32_t n = number_field(10, &arg[3]);
        if (n == kBadNumber) return kErrNumberFormat;
        driver_options.channel_count = static_cast<std::uint16_t>(n);
        return kErrNone;
      } else {
        std::int32_t n = number_field(16, rest);
        if (n == kBadNumber) return kErrNumberFormat;
        driver_options.show_dcd = true;
        driver_options.dcd_colour = static_cast<std::uint8_t>(n & 0xFF);
        return kErrNone;
      }
    case 'D':
      switch (arg[2]) {
        case '\0':
          driver_options.click_source = last_port_kind;
          return kErrNone;
        case 'M':
          driver_options.drsi_messages = true;
          return kErrNone;
        case 'R':
          driver_options.drsi_emulation = driver_options.drsi_api = true;
          driver_options.drsi_messages = true;
          return kErrNone;
        case 'X':
          driver_options.drsi_api = driver_options.drsi_messages = true;
          return kErrNone;
        default:
          return kErrInvalidOption;
      }
    case 'F':
      // The name is used as typed: file names keep their case.
      return copy_text(driver_options.init_file_name, typed[2] != '\0' ? typed + 2 : "ZIRKO.INI")
                 ? kErrNone
                 : kErrInvalidOption;
    case 'H':
      *action = StartAction::Help;
      *done = true;
      return kErrNone;
    case 'I': {
      std::int32_t n = number_field(16, rest);
      if (n == kBadNumber) return kErrNumberFormat;
      if (n < 0x40 || n > 0xFF) return kErrInterruptRange;
      driver_options.api_vector = static_cast<std::uint8_t>(n);
      return kErrNone;
    }
    case 'N':
      switch (arg[2]) {
        case '\0':
          driver_options.show_messages = false;
          return kErrNone;
        case 'B':
          driver_options.blink = false;
          return kErrNone;
        case 'D':
          driver_options.disk_wait = true;
          return kErrNone;
        case 'L':
          driver_options.loopback = false;
          return kErrNone;
        default:
          return kErrInvalidOption;
      }
    case 'P': {
      int error = port_attach(rest);
      if (error != kErrNone) return error;
      last_port_kind = port_table[port_count - 1].port_kind;
      return kErrNone;
    }
    case 'T':
      *action = StartAction::Terminal;
      *done = true;
      return kErrNone;
    case 'U':
      *action = StartAction::Unload;
      *done = true;
      return kErrNone;
    default:
      return kErrInvalidOption;
  }
}

}  // namespace

int read_command_line(int count, const char* const* args, StartAction* action) {
  *action = StartAction::Install;
  for (int i = 0; i < count; ++i) {
    std::string arg = args[i];
    upper_case(&arg);
    if (arg.empty() || arg[0] != '-') return kErrInvalidOption;
    bool done = false;
    int error = read_option(arg, args[i], action, &done);
    if (error != kErrNone || done) return error;
  }
  return kErrNone;
}
