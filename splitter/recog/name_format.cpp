#include "splitter/recog/name_format.h"

#include <cstdio>
#include <cstring>

namespace {

// Walks the conversions of a printf format and writes their conversion characters (in order)
// to kinds: 'i' for an integer conversion, 's' for a string. False when the format holds any
// other conversion, a length modifier, a "*", or a width or precision of more than 3 digits.
bool conversion_kinds(const char* format, char* kinds, int max_kinds, int& count) {
  count = 0;
  for (const char* f = format; *f != 0; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == '%') continue;
    while (*f != 0 && std::strchr("-+ #0", *f) != nullptr) ++f;
    int digits = 0;
    while (*f >= '0' && *f <= '9') ++f, ++digits;
    if (digits > 3) return false;
    if (*f == '.') {
      ++f;
      digits = 0;
      while (*f >= '0' && *f <= '9') ++f, ++digits;
      if (digits > 3) return false;
    }
    char kind;
    if (*f != 0 && std::strchr("diouxX", *f) != nullptr) {
      kind = 'i';
    } else if (*f == 's') {
      kind = 's';
    } else {
      return false;
    }
    if (count == max_kinds) return false;
    kinds[count++] = kind;
  }
  return true;
}

bool finish(char* destination, std::size_t size, int written) {
  if (written < 0 || static_cast<std::size_t>(written) >= size) {
    destination[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

bool int_name_format_ok(const char* format) {
  char kinds[1];
  int count = 0;
  return conversion_kinds(format, kinds, 1, count) && count == 1 && kinds[0] == 'i';
}

bool print_format_ok(const char* format) {
  char kinds[2];
  int count = 0;
  if (!conversion_kinds(format, kinds, 2, count) || count == 0 || kinds[0] != 's') return false;
  return count == 1 || kinds[1] == 'i';
}

// The formats are checked just above each call, so only the conversions for the arguments
// given can be reached.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

bool format_int_name(char* destination, std::size_t size, const char* format, int number) {
  if (size == 0) return false;
  if (!int_name_format_ok(format)) {
    destination[0] = 0;
    return false;
  }
  return finish(destination, size, std::snprintf(destination, size, format, number));
}

bool format_print_name(char* destination, std::size_t size, const char* format, const char* name,
                       int part) {
  if (size == 0) return false;
  if (!print_format_ok(format)) {
    destination[0] = 0;
    return false;
  }
  return finish(destination, size, std::snprintf(destination, size, format, name, part));
}

#pragma GCC diagnostic pop
