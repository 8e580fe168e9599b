// Raw mode for the terminal on standard input: no echo, no line editing, no signal keys, CR
// not translated; saved and given back at the end.
#pragma once

#include <termios.h>

struct TerminalState {
  bool saved;
  termios settings;
};

bool terminal_is_tty(int fd);
// Saves the settings into `state` and switches fd to raw mode; false when fd is no terminal.
bool terminal_raw(int fd, TerminalState* state);
void terminal_restore(int fd, const TerminalState* state);
