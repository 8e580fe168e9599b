// The transient program's console: standard output for every text, standard input for the
// terminal mode's keys, and the environment.
#pragma once

#include <cstddef>

// Writes all bytes to standard output (unbuffered).
void console_write(const void* bytes, std::size_t size);
void console_text(const char* text);
// Reads what standard input has (blocking for at least one byte); 0 at its end, -1 on error.
long console_read(void* buffer, std::size_t size);
// Waits up to timeout_ms for standard input to become readable (its end counts as readable).
bool console_input_waiting(int timeout_ms);
// The value of an environment variable, or nullptr.
const char* env_value(const char* name);
