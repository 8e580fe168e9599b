#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {
int log_fd = -1;
}

bool log_open(const char* path) {
  log_close();
  log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  return log_fd >= 0;
}

void log_line(const char* text) {
  if (log_fd < 0) return;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  // One write per line, so lines of two processes never interleave.
  std::string line = std::string(stamp) + text + "\n";
  ssize_t ignored = write(log_fd, line.data(), line.size());
  (void)ignored;
}

void log_close() {
  if (log_fd >= 0) close(log_fd);
  log_fd = -1;
}
