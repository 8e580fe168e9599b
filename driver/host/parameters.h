// The firmware parameters: their defaults, and the commands that read or set them.
#pragma once

#include <cstdint>

// Handlers of the dispatch table (command letter consumed, blanks skipped).
void busy_timeout_command();  // B
void frack_command();         // F
void retry_command();         // N
void maxframe_command();      // O
void persistence_command();   // P
void version_command();       // V
void max_links_command();     // Y
void connect_text_command();  // U
void host_mode_command();     // J
void reset_command();         // Q
// The parameters that follow the plain query-or-set pattern, by their command letter
// ("E", "R", "T", "W", "X", "@C", "@D", "@I", "@M", "@U", "@V", "@T2", "@T3", "@T4", "@TA",
// "@A1", "@A2", "@A3"); false when the name has no such entry.
bool plain_parameter_command(const char* name);
void free_count_command();  // @B
void state_command();       // @S and @ST

// What the F and N queries show on the current channel.
std::uint16_t frack_shown();
std::uint16_t retries_shown();
