// The command line: options left to right, each a separate argument.
#pragma once

enum class StartAction { Install, Help, Terminal, Unload };

// Reads the arguments behind the program name into driver_options, attaching ports as their
// -P options come. -H, -T and -U end the reading at once: later arguments are not looked at.
// Returns -1, or the index of the start-up error that stopped it.
int read_command_line(int count, const char* const* args, StartAction* action);
