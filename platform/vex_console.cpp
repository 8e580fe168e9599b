#include "platform/vex_console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The terminal keys are read from: standard input when it is one, else /dev/tty.
int key_fd(bool& opened) {
  opened = false;
  if (::isatty(0)) return 0;
  int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) opened = true;
  return fd;
}

}  // namespace

void console_start() {
  // Output that goes to a file or a pipe (the headers of a whole capture) is written in large
  // pieces; every prompt and error message flushes it first.
  static char buffer[1 << 16];
  if (!::isatty(1)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

// Standard output goes through stdio, so that text printed by any part of the program keeps
// its order.
void console_write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void console_flush() {
  std::fflush(stdout);
}

void error_write(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool stdin_redirected() {
  struct stat st;
  if (::fstat(0, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
}

bool stdout_redirected() {
  return !::isatty(1);
}

bool stdin_is_terminal() {
  return ::isatty(0);
}

int console_rows() {
  struct winsize size;
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 25;
}

int read_key(std::string_view prompt) {
  bool opened;
  int fd = key_fd(opened);
  if (fd < 0) {
    console_write(prompt);
    console_flush();
    return -1;
  }
  struct termios saved;
  bool is_tty = ::tcgetattr(fd, &saved) == 0;
  if (is_tty) {
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  console_write(prompt);
  console_flush();
  unsigned char bytes[32];
  ssize_t got;
  do {
    got = ::read(fd, bytes, sizeof bytes);
  } while (got < 0 && errno == EINTR);
  if (is_tty) ::tcsetattr(fd, TCSANOW, &saved);
  if (opened) ::close(fd);
  return got > 0 ? bytes[0] : -1;
}

void discard_typed_input() {
  bool opened;
  int fd = key_fd(opened);
  if (fd < 0) return;
  ::tcflush(fd, TCIFLUSH);
  if (opened) ::close(fd);
}

bool read_input_line(std::string& line) {
  console_flush();
  line.clear();
  for (;;) {
    char byte;
    ssize_t got = ::read(0, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !line.empty();
    if (byte == '\n') return true;
    line.push_back(byte);
  }
}

}  // namespace platform
