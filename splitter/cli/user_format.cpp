#include "splitter/cli/user_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vex {
namespace {

enum class Conversion { None, Text, Integer, Bad };

// Reads one conversion starting after its "%"; `i` ends after its conversion character.
Conversion read_conversion(std::string_view format, std::size_t& i) {
  while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr) ++i;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
  if (i < format.size() && format[i] == '.') {
    ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
  }
  bool had_length = false;
  if (i < format.size() && (format[i] == 'h' || format[i] == 'l')) {
    had_length = true;
    ++i;
  }
  if (i >= format.size()) return Conversion::Bad;
  char c = format[i++];
  if (std::strchr("dioux", c) != nullptr || c == 'X') return Conversion::Integer;
  if (c == 's' && !had_length) return Conversion::Text;
  return Conversion::Bad;
}

// Formats with the printf family; the format has been checked, so the arguments match it. Length
// modifiers are dropped so that the integer, passed as int, is read as int.
std::string run_format(std::string_view format, const std::string* text, int value) {
  std::string result;
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      result += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      result += '%';
      i += 2;
      continue;
    }
    std::size_t start = i++;
    Conversion kind = read_conversion(format, i);
    std::string spec(format.substr(start, i - start));
    spec.erase(
        std::remove_if(spec.begin(), spec.end(), [](char c) { return c == 'h' || c == 'l'; }),
        spec.end());
    int needed = 0;
    if (kind == Conversion::Text) {
      needed = std::snprintf(nullptr, 0, spec.c_str(), text->c_str());
    } else {
      needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    }
    if (needed <= 0) continue;
    std::vector<char> piece(static_cast<std::size_t>(needed) + 1);
    if (kind == Conversion::Text) {
      std::snprintf(piece.data(), piece.size(), spec.c_str(), text->c_str());
    } else {
      std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
    }
    result.append(piece.data(), static_cast<std::size_t>(needed));
  }
  return result;
}

}  // namespace

bool format_usable(std::string_view format, FormatArguments arguments) {
  // Which conversions are still allowed: the text comes first, then the integer.
  bool text_allowed = arguments == FormatArguments::TextAndInteger;
  bool integer_allowed = true;
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      i += 2;
      continue;
    }
    ++i;
    switch (read_conversion(format, i)) {
      case Conversion::Text:
        if (!text_allowed) return false;
        text_allowed = false;
        break;
      case Conversion::Integer:
        if (!integer_allowed) return false;
        integer_allowed = false;
        text_allowed = false;
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string format_integer(std::string_view format, int value) {
  return run_format(format, nullptr, value);
}

std::string format_text_integer(std::string_view format, const std::string& text, int value) {
  return run_format(format, &text, value);
}

}  // namespace vex
