// The month and date codes that end the names of entry files.
#pragma once

#include <string>

#include "splitter/recog/config_tables.h"

namespace vex {

// The month (1 to 12) whose text from VEX.CFG contains `text` (compared in lower case), as one
// lower-case hexadecimal digit; 'z' when no month does. An empty text is found in the first
// month that has a text.
char month_code(const std::string& text, const MonthNames& months);

// The three characters (usually) for a header's date text of the given date type: the month in
// hexadecimal and the day in two digits. "0" means that the header had no date. Dates that do
// not read take 0 for what is missing.
std::string date_code(const std::string& date, int date_type, const MonthNames& months);

// The code of today's date from the clock text "Wed Jun 30 21:49:08 1993": "630".
std::string date_code_of_clock(const std::string& clock_text, const MonthNames& months);

}  // namespace vex
