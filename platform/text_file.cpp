#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int raw_byte(TextFile* f) {
  if (f->next == f->fill) {
    ssize_t n;
    do n = read(f->fd, f->buffer, sizeof f->buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    f->fill = static_cast<int>(n);
    f->next = 0;
  }
  return f->buffer[f->next++];
}

}  // namespace

bool text_open(TextFile* file, const char* path) {
  file->fd = open(path, O_RDONLY | O_CLOEXEC);
  file->pending = -1;
  file->ended = false;
  file->fill = 0;
  file->next = 0;
  if (file->fd < 0) return false;
  struct stat info {};
  if (fstat(file->fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(file->fd);
    file->fd = -1;
    return false;
  }
  return true;
}

int text_read_byte(TextFile* f) {
  if (f->ended || f->fd < 0) return -1;
  int c = f->pending >= 0 ? f->pending : raw_byte(f);
  f->pending = -1;
  if (c == '\r') {
    int after = raw_byte(f);
    if (after == '\n') return '\n';
    f->pending = after;
  }
  if (c == 0x1A || c < 0) {
    f->ended = true;
    return -1;
  }
  return c;
}

void text_close(TextFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}
