// The memory of the configuration tables: taken in large blocks while VEX.CFG is read and
// kept to the end of the run (given back only between loads in tests).
#pragma once

#include <cstddef>

// Room for bytes (aligned for any table record), zero-filled; null when memory ran out.
void* arena_take(std::size_t bytes);

// A kept copy of the first length characters of text, zero-terminated; null when memory ran
// out.
const char* arena_text(const char* text, std::size_t length);

// Gives every block back.
void arena_release();
