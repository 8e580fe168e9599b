#include "platform/vex_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

bool attach_buffer(InFile& file, std::size_t buffer_size) {
  file.capacity = buffer_size == 0 ? 1 : buffer_size;
  file.buffer = new (std::nothrow) char[file.capacity];
  if (file.buffer == nullptr) {
    file.error = ENOMEM;
    return false;
  }
  file.position = file.filled = 0;
  file.at_end = false;
  file.error = 0;
  return true;
}

// Refills the buffer; false when nothing more can be read.
bool refill(InFile& file) {
  if (file.at_end || file.fd < 0) return false;
  for (;;) {
    ssize_t got = ::read(file.fd, file.buffer, file.capacity);
    if (got > 0) {
      file.position = 0;
      file.filled = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) file.error = errno;
    file.at_end = true;
    return false;
  }
}

bool write_all(int fd, const char* bytes, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool open_out(OutFile& file, const std::string& path, int flags, std::size_t buffer_size) {
  file = OutFile{};
  file.capacity = buffer_size == 0 ? 1 : buffer_size;
  file.buffer = new (std::nothrow) char[file.capacity];
  if (file.buffer == nullptr) {
    file.error = ENOMEM;
    return false;
  }
  file.fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    file.error = errno;
    delete[] file.buffer;
    file.buffer = nullptr;
    return false;
  }
  return true;
}

}  // namespace

bool in_open(InFile& file, const std::string& path, std::size_t buffer_size) {
  file = InFile{};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return false;
  }
  file.fd = fd;
  if (!attach_buffer(file, buffer_size)) {
    ::close(fd);
    file.fd = -1;
    return false;
  }
  return true;
}

bool in_stdin(InFile& file, std::size_t buffer_size) {
  file = InFile{};
  file.fd = 0;
  file.owns_fd = false;
  return attach_buffer(file, buffer_size);
}

std::size_t in_read_line(InFile& file, char* destination, std::size_t size) {
  if (size == 0) return 0;
  std::size_t stored = 0;
  while (stored + 1 < size) {
    if (file.position == file.filled && !refill(file)) break;
    const char* start = file.buffer + file.position;
    std::size_t available = file.filled - file.position;
    std::size_t room = size - 1 - stored;
    std::size_t take = available < room ? available : room;
    const void* line_end = std::memchr(start, '\n', take);
    if (line_end != nullptr) take = static_cast<const char*>(line_end) - start + 1;
    std::memcpy(destination + stored, start, take);
    stored += take;
    file.position += take;
    if (line_end != nullptr) break;
  }
  destination[stored] = '\0';
  return stored;
}

std::size_t in_read(InFile& file, char* destination, std::size_t size) {
  std::size_t stored = 0;
  while (stored < size) {
    if (file.position == file.filled && !refill(file)) break;
    std::size_t available = file.filled - file.position;
    std::size_t take = available < size - stored ? available : size - stored;
    std::memcpy(destination + stored, file.buffer + file.position, take);
    stored += take;
    file.position += take;
  }
  return stored;
}

void in_close(InFile& file) {
  if (file.fd >= 0 && file.owns_fd) ::close(file.fd);
  delete[] file.buffer;
  file = InFile{};
}

bool out_create(OutFile& file, const std::string& path, std::size_t buffer_size) {
  return open_out(file, path, O_CREAT | O_TRUNC, buffer_size);
}

bool out_append(OutFile& file, const std::string& path, std::size_t buffer_size) {
  return open_out(file, path, O_CREAT | O_APPEND, buffer_size);
}

bool out_write(OutFile& file, std::string_view bytes) {
  if (file.error != 0 || file.fd < 0) return false;
  if (bytes.size() > file.capacity - file.used) {
    if (!out_flush(file)) return false;
    if (bytes.size() >= file.capacity)
      return write_all(file.fd, bytes.data(), bytes.size(), file.error);
  }
  std::memcpy(file.buffer + file.used, bytes.data(), bytes.size());
  file.used += bytes.size();
  return true;
}

bool out_flush(OutFile& file) {
  if (file.error != 0) return false;
  if (file.fd < 0) return true;
  bool ok = write_all(file.fd, file.buffer, file.used, file.error);
  file.used = 0;
  return ok;
}

bool out_close(OutFile& file) {
  if (file.fd < 0) return true;
  bool ok = out_flush(file);
  if (::close(file.fd) != 0 && ok) {
    file.error = errno;
    ok = false;
  }
  int error = file.error;
  delete[] file.buffer;
  file = OutFile{};
  file.error = error;
  return ok;
}

bool out_is_open(const OutFile& file) {
  return file.fd >= 0;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int file_remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int file_rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string error_text(int error_number) {
  return std::strerror(error_number);
}

}  // namespace platform
