// The console of the capture splitter: its two output streams, whether the standard streams are
// a terminal, the terminal's height, single key presses and typed lines.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Sets up standard output before anything is written: a file or pipe gets a large buffer.
void console_start();

// Standard output is buffered; standard error is written at once, after standard output has
// been flushed so that the two keep their order on a shared terminal.
void console_write(std::string_view text);
void console_flush();
void error_write(std::string_view text);

// Standard input carries data: a pipe, a socket or a regular file. A terminal, /dev/null or any
// other character device, or a closed descriptor, is no redirection.
bool stdin_redirected();
// Standard output is not a terminal.
bool stdout_redirected();
bool stdin_is_terminal();
// Text rows of the terminal on standard output; 25 when unknown.
int console_rows();

// Reads one key press from the controlling terminal without echo and returns its first byte; a
// key that sends several bytes (a function key) is taken as one press. -1 when there is no
// terminal to read from or its input has ended. `prompt` is written once echo is off, so that a
// key typed right after it appears is not echoed.
int read_key(std::string_view prompt = {});
// Throws away what was typed on the terminal and not yet read.
void discard_typed_input();
// Reads one line from standard input (its line feed not stored); false at the end of input.
bool read_input_line(std::string& line);

}  // namespace platform
