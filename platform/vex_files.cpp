#include "platform/vex_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

bool write_all(int fd, const char* bytes, std::size_t size, int& error, long long& written) {
  written += static_cast<long long>(size);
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
    struct stat st;
    if ((flags & O_NOFOLLOW) != 0 && file.error == ELOOP && ::lstat(path.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode))
      file.error = kErrorSymbolicLink;
    delete[] file.buffer;
    file.buffer = nullptr;
    return false;
  }
  return true;
}

bool create_replacing(OutFile& file, const std::string& path, int flags, std::size_t buffer_size) {
  if (!open_out(file, path, O_CREAT | flags, buffer_size)) return false;
  struct stat st;
  // Only a regular file can be cut; anything else (a device such as /dev/full) is written as is.
  file.cut_at_close = ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  return true;
}

}  // namespace

bool out_create(OutFile& file, const std::string& path, std::size_t buffer_size) {
  return create_replacing(file, path, O_NOFOLLOW, buffer_size);
}

bool out_create_named(OutFile& file, const std::string& path, std::size_t buffer_size) {
  return create_replacing(file, path, 0, buffer_size);
}

bool out_create_new(OutFile& file, const std::string& path, std::size_t buffer_size) {
  return open_out(file, path, O_CREAT | O_EXCL, buffer_size);
}

bool out_create_unique(OutFile& file, const std::string& directory, const std::string& stem,
                       std::string& path, std::size_t buffer_size) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      file = OutFile{};
      file.error = errno;
      return false;
    }
    path = directory + stem;
    for (unsigned char r : random) path += kLetters[r % (sizeof kLetters - 1)];
    if (open_out(file, path, O_CREAT | O_EXCL | O_NOFOLLOW, buffer_size)) return true;
    if (file.error != EEXIST) return false;
  }
  return false;
}

bool out_append(OutFile& file, const std::string& path, std::size_t buffer_size) {
  return open_out(file, path, O_CREAT | O_APPEND | O_NOFOLLOW, buffer_size);
}

long long out_lock(OutFile& file) {
  if (file.fd < 0) return -1;
  while (::flock(file.fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  return ::fstat(file.fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool out_cut_back(OutFile& file, long long size) {
  if (file.fd < 0 || size < 0) return false;
  file.used = 0;
  return ::ftruncate(file.fd, size) == 0;
}

bool out_write_through(OutFile& file, std::string_view bytes) {
  if (file.error != 0 || file.fd < 0) return false;
  if (bytes.size() > file.capacity - file.used) {
    if (!out_flush(file)) return false;
    if (bytes.size() >= file.capacity)
      return write_all(file.fd, bytes.data(), bytes.size(), file.error, file.written);
  }
  std::memcpy(file.buffer + file.used, bytes.data(), bytes.size());
  file.used += bytes.size();
  return true;
}

bool out_flush(OutFile& file) {
  if (file.error != 0) return false;
  if (file.fd < 0) return true;
  bool ok = write_all(file.fd, file.buffer, file.used, file.error, file.written);
  file.used = 0;
  return ok;
}

bool out_close(OutFile& file) {
  if (file.fd < 0) return true;
  bool ok = out_flush(file);
  if (ok && file.cut_at_close && ::ftruncate(file.fd, file.written) != 0) {
    file.error = errno;
    ok = false;
  }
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

int file_exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return kErrorNoExchange;
  return errno;
}

std::string error_text(int error_number) {
  if (error_number == kErrorSymbolicLink)
    return "Is a symbolic link, which VEX does not write through";
  return std::strerror(error_number);
}

}  // namespace platform
