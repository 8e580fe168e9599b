#include "platform/vex_console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr std::size_t kConsoleBufferSize = 16384;
char console_buffer[kConsoleBufferSize];
std::size_t console_used = 0;

void write_fd(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // a console that cannot take text has nobody to tell
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

struct ConsoleFlushAtExit {
  ~ConsoleFlushAtExit() { console_flush(); }
} flush_at_exit;

// The terminal keys are read from: standard input when it is one, else /dev/tty.
int key_fd(bool& opened) {
  opened = false;
  if (::isatty(0)) return 0;
  int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) opened = true;
  return fd;
}

}  // namespace

void console_write(std::string_view text) {
  if (text.size() > kConsoleBufferSize - console_used) {
    console_flush();
    if (text.size() >= kConsoleBufferSize) {
      write_fd(1, text.data(), text.size());
      return;
    }
  }
  std::memcpy(console_buffer + console_used, text.data(), text.size());
  console_used += text.size();
}

void console_flush() {
  write_fd(1, console_buffer, console_used);
  console_used = 0;
}

void error_write(std::string_view text) {
  console_flush();
  write_fd(2, text.data(), text.size());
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

int read_key() {
  console_flush();
  bool opened;
  int fd = key_fd(opened);
  if (fd < 0) return -1;
  struct termios saved;
  bool is_tty = ::tcgetattr(fd, &saved) == 0;
  if (is_tty) {
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
  }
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
