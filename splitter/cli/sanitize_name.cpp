#include "splitter/cli/sanitize_name.h"

#include <cstring>

namespace vex {
namespace {

constexpr char kReplaced[] = "<>=,';:*?&[]{}|^()/.\\\"~+";

}  // namespace

void sanitize_name(std::string& text) {
  if (text.empty()) return;
  std::size_t cut = text.find_first_of(" @");
  if (cut != std::string::npos) text.resize(cut);
  if (text.empty()) text = "xxxxxx";
  for (char& c : text) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code >= 'A' && code <= 'Z') c = static_cast<char>(code - 'A' + 'a');
    if (code < 32 || code > 126 || std::strchr(kReplaced, c) != nullptr) c = '_';
  }
}

std::string to_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string to_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace vex
