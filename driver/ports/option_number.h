// Number fields of the command line: a text split at ":" into fields, each field an optional
// decimal or hexadecimal number, and the start-up error indices these parsers return.
#pragma once

#include <cstdint>

// Indices into start-up's table of error texts. kErrNone marks success.
enum StartupError : int {
  kErrNone = -1,
  kErrInvalidOption = 0,
  kErrInvalidPort = 1,
  kErrTooManyPorts = 2,
  kErrPortNotPresent = 3,
  kErrAddressRange = 4,
  kErrInterruptRange = 5,
  kErrInvalidBaud = 9,
  kErrNumberFormat = 11,
  kErrIrqRange = 12,
  kErrClockMode = 13,
  kErrSerialModem = 16,
};

// Splits text at ":" characters. Called with a text it starts a new split, called with nullptr
// it continues behind the previous field. The ":" ending a field is replaced by a string end.
// Behind the last field it returns an empty field, so missing fields read as empty.
char* next_field(char* text);

// What parse_option_number returns for a bad field (error kErrNumberFormat).
constexpr std::int32_t kBadNumber = -1;

// Reads one field in radix 10 or 16 (digits 0 to 9, and A to F for 16). An empty field gives 0,
// which callers take as "not given"; a character that is no digit, a value above 65535 or an
// explicit 0 gives kBadNumber.
std::int32_t parse_option_number(int radix, const char* text);
