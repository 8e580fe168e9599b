// The user-written printf formats of VEX.CFG, checked before use and applied without handing
// unchecked text to printf.
#pragma once

#include <cstddef>

// A save or back name format: literal text, "%%", and exactly one integer conversion
// (d, i, u, o, x, X) with optional flags, width and precision.
bool int_name_format_ok(const char* format);

// A print format of a code definition: literal text, "%%", one string conversion, then at most
// one integer conversion; flags, width and precision allowed.
bool print_format_ok(const char* format);

// The save or back name format applied to number. False (and an empty destination) when the
// format is not acceptable or the result does not fit.
bool format_int_name(char* destination, std::size_t size, const char* format, int number);

// A print format applied to the name and the part number. False (and an empty destination)
// when the format is not acceptable or the result does not fit.
bool format_print_name(char* destination, std::size_t size, const char* format, const char* name,
                       int part);
