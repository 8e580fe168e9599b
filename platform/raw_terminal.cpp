#include "platform/raw_terminal.h"

#include <unistd.h>

bool terminal_is_tty(int fd) {
  return isatty(fd) == 1;
}

bool terminal_raw(int fd, TerminalState* state) {
  state->saved = false;
  if (tcgetattr(fd, &state->settings) != 0) return false;
  state->saved = true;
  termios raw = state->settings;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Output goes to the screen as the driver sent it (its lines already end in CR LF).
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSAFLUSH, &raw) == 0;
}

void terminal_restore(int fd, const TerminalState* state) {
  if (state->saved) tcsetattr(fd, TCSAFLUSH, &state->settings);
}
