#include "platform/vex_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool attach(VexReader& reader, int fd, bool owns_fd, std::size_t buffer_size) {
  reader = vex_reader_closed();
  if (buffer_size == 0) buffer_size = 1;
  reader.buffer = static_cast<unsigned char*>(std::malloc(buffer_size));
  if (reader.buffer == nullptr) {
    reader.error_number = ENOMEM;
    if (owns_fd) ::close(fd);
    return false;
  }
  reader.fd = fd;
  reader.owns_fd = owns_fd;
  reader.size = buffer_size;
  return true;
}

// Refills the buffer; false when no byte could be had.
bool refill(VexReader& reader) {
  if (reader.at_end || reader.fd < 0) return false;
  while (true) {
    ssize_t got = ::read(reader.fd, reader.buffer, reader.size);
    if (got > 0) {
      reader.start = 0;
      reader.end = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reader.error_number = errno;
    reader.at_end = true;
    return false;
  }
}

}  // namespace

VexReader vex_reader_closed() {
  return VexReader{-1, false, nullptr, 0, 0, 0, true, 0};
}

bool vex_reader_open(VexReader& reader, const char* path, std::size_t buffer_size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reader = vex_reader_closed();
    reader.error_number = errno;
    return false;
  }
  if (!attach(reader, fd, true, buffer_size)) return false;
  reader.at_end = false;
  return true;
}

bool vex_reader_open_stdin(VexReader& reader, std::size_t buffer_size) {
  if (!attach(reader, STDIN_FILENO, false, buffer_size)) return false;
  reader.at_end = false;
  return true;
}

std::size_t vex_read_line(VexReader& reader, char* destination, std::size_t max_bytes) {
  std::size_t stored = 0;
  while (stored < max_bytes) {
    if (reader.start == reader.end && !refill(reader)) break;
    std::size_t available = reader.end - reader.start;
    std::size_t wanted = max_bytes - stored;
    if (available > wanted) available = wanted;
    const unsigned char* from = reader.buffer + reader.start;
    const void* line_end = std::memchr(from, '\n', available);
    std::size_t take =
        line_end != nullptr ? static_cast<const unsigned char*>(line_end) - from + 1 : available;
    std::memcpy(destination + stored, from, take);
    stored += take;
    reader.start += take;
    if (line_end != nullptr) break;
  }
  destination[stored] = 0;
  return stored;
}

std::size_t vex_read_bytes(VexReader& reader, char* destination, std::size_t max_bytes) {
  if (max_bytes == 0) return 0;
  if (reader.start == reader.end) {
    if (reader.at_end || reader.fd < 0) return 0;
    if (max_bytes >= reader.size) {
      // Room for a whole buffer: read straight into it, in the buffer's own portions.
      while (true) {
        ssize_t got = ::read(reader.fd, destination, reader.size);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) reader.error_number = errno;
        reader.at_end = true;
        return 0;
      }
    }
    if (!refill(reader)) return 0;
  }
  std::size_t take = reader.end - reader.start;
  if (take > max_bytes) take = max_bytes;
  std::memcpy(destination, reader.buffer + reader.start, take);
  reader.start += take;
  return take;
}

void vex_reader_close(VexReader& reader) {
  if (reader.owns_fd && reader.fd >= 0) ::close(reader.fd);
  std::free(reader.buffer);
  reader = vex_reader_closed();
}
