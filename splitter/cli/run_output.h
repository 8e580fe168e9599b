// Helpers the list, extract and kill runs share: messages, write errors, line normalising and
// cutting a line at a repositioning prompt.
#pragma once

#include <string>
#include <string_view>

#include "platform/vex_files.h"

namespace vex {

constexpr int kExitWriteError = 1;

void say(const std::string& text);

// "\aVEX: Write error.\n: <reason>\n" on the error stream.
void report_write_error(const platform::OutFile& file);

// Writes the bytes; false (after reporting the write error) when the file did not take them.
bool write_or_report(platform::OutFile& file, std::string_view bytes);

// Flushes and closes an output file. Returns -1 when all went well, else the exit code after the
// message (a failed flush is a write error; a failed close is told as such).
int close_or_report(platform::OutFile& file);

// A window line for the screen and the head log: a carriage return before the last character
// ends the text with a line feed instead.
std::string normalised_line(const char* line);

// Where the text that follows a repositioning prompt begins on the current line, or -1 when the
// remainder would be the whole line (then nothing can be cut off and the prompt counts as an
// ordinary prompt).
int remainder_start(int remainder_length);

}  // namespace vex
