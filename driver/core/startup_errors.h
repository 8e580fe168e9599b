// The start-up error texts and the one way start-up fails.
#pragma once

constexpr int kErrorCount = 17;
constexpr int kErrNotLoaded = 6;
constexpr int kErrAlreadyLoaded = 7;
constexpr int kErrBadVersion = 8;
constexpr int kErrCantOpenFile = 10;
constexpr int kErrBufferCount = 14;
constexpr int kErrChannelCount = 15;

extern const char* const error_messages[kErrorCount];

// The text printed for error `index`: "\nError: <text>\r\n".
const char* error_line(int index);
// Prints the error's line on standard output and ends the program with exit code 1.
[[noreturn]] void fatal_error(int index);
