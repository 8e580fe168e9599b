#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

void console_write(const void* bytes, std::size_t size) {
  auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = write(1, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void console_text(const char* text) {
  console_write(text, std::strlen(text));
}

long console_read(void* buffer, std::size_t size) {
  ssize_t n;
  do n = read(0, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

bool console_input_waiting(int timeout_ms) {
  pollfd p{0, POLLIN, 0};
  int n;
  do n = poll(&p, 1, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

const char* env_value(const char* name) {
  return std::getenv(name);
}
