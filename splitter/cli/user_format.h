// Formats that come from VEX.CFG (save and back names, the print formats of code definitions)
// are text of the user. They are checked before use so that a stray conversion can never read an
// argument that was not passed.
#pragma once

#include <string>
#include <string_view>

namespace vex {

// What a format may hold besides text and "%%": conversions for these arguments, in this order,
// each of them optional.
enum class FormatArguments {
  Integer,         // one integer
  TextAndInteger,  // a text, then an integer
};

// True when every conversion of `format` fits `arguments`: "%s" for the text, one of d i o u x X
// for the integer, with flags, width and precision but no "*" and no length modifier other than
// h or l.
bool format_usable(std::string_view format, FormatArguments arguments);

// printf of a checked format with one integer.
std::string format_integer(std::string_view format, int value);
// printf of a checked format with a text and an integer.
std::string format_text_integer(std::string_view format, const std::string& text, int value);

}  // namespace vex
