#include "splitter/cli/date_code.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "splitter/cli/sanitize_name.h"
#include "splitter/recog/scanner.h"

namespace vex {
namespace {

std::string hex_and_day(int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%x%02d", static_cast<unsigned>(month), day);
  return text;
}

// Reads two numbers with `format` (the first and last conversions) and a separator between
// them; when that does not give all three, with `fallback` (two numbers in a row).
void read_pair(const char* date, const char* format, const char* fallback, std::int16_t& first,
               std::int16_t& second) {
  char separator[256];
  first = second = 0;
  if (scan_line(date, format, first, separator, second) == 3) return;
  first = second = 0;
  scan_line(date, fallback, first, second);
}

}  // namespace

char month_code(const std::string& text, const MonthNames& months) {
  std::string wanted = to_lower(text);
  for (int month = 0; month < 12; ++month) {
    const char* name = months.text[month];
    if (name != nullptr && std::strstr(name, wanted.c_str()) != nullptr)
      return "123456789abc"[month];
  }
  return 'z';
}

std::string date_code(const std::string& date, int date_type, const MonthNames& months) {
  bool missing = date == "0";
  std::int16_t day = 0, month = 0;
  switch (date_type) {
    case 0:
      read_pair(missing ? "01.01" : date.c_str(), "%d%[^0-9]%d", "%2d%2d", day, month);
      return hex_and_day(month, day);
    case 1: {
      const char* text = missing ? "01 Jan" : date.c_str();
      char separator[256];
      char letters[256] = "";
      if (scan_line(text, "%d%[^a-zA-Z]%3s", day, separator, letters) != 3) {
        day = 0;
        letters[0] = '\0';
        scan_line(text, "%d%3s", day, letters);
      }
      char code[32];
      std::snprintf(code, sizeof code, "%c%02d", month_code(letters, months), day);
      return code;
    }
    case 2:
      read_pair(missing ? "01/01" : date.c_str(), "%2d%[^0-9]%2d", "%2d%2d", month, day);
      return hex_and_day(month, day);
    case 3: {
      std::string text = missing ? "010101" : date;
      if (text.size() > 2) scan_line(text.c_str() + 2, "%2d", month);
      std::string day_text = text.size() > 4 ? text.substr(4, 2) : "";
      char code[32];
      std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(month));
      return code + day_text;
    }
    default:
      return "";
  }
}

std::string date_code_of_clock(const std::string& clock_text, const MonthNames& months) {
  if (clock_text.size() < 10) return "";
  char code[32];
  int day = std::atoi(clock_text.substr(8, 2).c_str());
  std::snprintf(code, sizeof code, "%c%02d", month_code(clock_text.substr(4, 3), months), day);
  return code;
}

}  // namespace vex
