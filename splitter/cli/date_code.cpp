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

// The date forms, each made ready once for every entry of the run.
struct DateForms {
  ScanProgram day_month = scan_compiled("%d%[^0-9]%d");
  ScanProgram two_pairs = scan_compiled("%2d%2d");
  ScanProgram day_name = scan_compiled("%d%[^a-zA-Z]%3s");
  ScanProgram day_letters = scan_compiled("%d%3s");
  ScanProgram month_day = scan_compiled("%2d%[^0-9]%2d");
  ScanProgram pair = scan_compiled("%2d");
};
const DateForms& date_forms() {
  static const DateForms forms;
  return forms;
}

// Reads two numbers with `form` (the first and last conversions) and a separator between
// them; when that does not give all three, with `fallback` (two numbers in a row).
void read_pair(const char* date, const ScanProgram& form, const ScanProgram& fallback,
               std::int16_t& first, std::int16_t& second) {
  char separator[256];
  first = second = 0;
  if (scan_run(date, form, first, separator, second) == 3) return;
  first = second = 0;
  scan_run(date, fallback, first, second);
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
  const DateForms& forms = date_forms();
  switch (date_type) {
    case 0:
      read_pair(missing ? "01.01" : date.c_str(), forms.day_month, forms.two_pairs, day, month);
      return hex_and_day(month, day);
    case 1: {
      const char* text = missing ? "01 Jan" : date.c_str();
      char separator[256];
      char letters[256] = "";
      if (scan_run(text, forms.day_name, day, separator, letters) != 3) {
        day = 0;
        letters[0] = '\0';
        scan_run(text, forms.day_letters, day, letters);
      }
      char code[32];
      std::snprintf(code, sizeof code, "%c%02d", month_code(letters, months), day);
      return code;
    }
    case 2:
      read_pair(missing ? "01/01" : date.c_str(), forms.month_day, forms.two_pairs, month, day);
      return hex_and_day(month, day);
    case 3: {
      std::string text = missing ? "010101" : date;
      if (text.size() > 2) scan_run(text.c_str() + 2, forms.pair, month);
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
