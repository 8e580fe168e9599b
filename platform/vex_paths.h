// Where the splitter finds things: its own program file and the environment.
#pragma once

#include <cstddef>

// The full path of the running program (/proc/self/exe, else argv0 when it names a path).
// False when neither is known.
bool vex_program_path(char* destination, std::size_t size, const char* argv0);

// The value of an environment variable, or null when unset.
const char* vex_environment(const char* name);
