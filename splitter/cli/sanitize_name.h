// Turning text taken from a capture into a part of a file name.
#pragma once

#include <string>

namespace vex {

// Cuts the text at the first blank and the first "@" ("xxxxxx" when nothing is left of a
// non-empty text), lower-cases it and replaces control characters, characters above 126 and the
// characters that are special to shells or file systems by "_". An empty text stays empty.
void sanitize_name(std::string& text);

// ASCII case changes; other bytes stay.
std::string to_lower(std::string text);
std::string to_upper(std::string text);

}  // namespace vex
