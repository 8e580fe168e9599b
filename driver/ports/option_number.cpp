#include "driver/ports/option_number.h"

namespace {

char* field_rest = nullptr;  // where the next field begins; nullptr once the text is used up
char empty_field[1] = {'\0'};

int digit_value(char c, int radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

char* next_field(char* text) {
  if (text != nullptr) field_rest = text;
  if (field_rest == nullptr) {
    empty_field[0] = '\0';
    return empty_field;
  }
  char* field = field_rest;
  char* p = field;
  while (*p != '\0' && *p != ':') ++p;
  if (*p == ':') {
    *p = '\0';
    field_rest = p + 1;
  } else {
    field_rest = nullptr;
  }
  return field;
}

std::int32_t parse_option_number(int radix, const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  std::int32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int d = digit_value(*p, radix);
    if (d < 0) return kBadNumber;
    value = value * radix + d;
    if (value > 65535) return kBadNumber;
  }
  return value == 0 ? kBadNumber : value;
}
