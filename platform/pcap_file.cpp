#include "platform/pcap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint32_t kMagic = 0xA1B2C3D4;  // microsecond time stamps
constexpr std::uint32_t kSnapLength = 65535;
constexpr std::uint64_t kDefaultLimit = 16384ull << 10;

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void file_header(std::uint8_t* h) {
  put32(h, kMagic);
  put16(h + 4, 2);
  put16(h + 6, 4);
  put32(h + 8, 0);   // time zone: UTC
  put32(h + 12, 0);  // accuracy
  put32(h + 16, kSnapLength);
  put32(h + 20, kPcapLinkAx25Kiss);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) errno = ENOSPC;
      return false;
    }
  }
  return true;
}

std::string why(const std::string& path) {
  return path + ": " + std::strerror(errno);
}

// Opens the file at f->path: `fresh` only creates a new one (after a rotation).
bool open_file(PcapFile* f, bool fresh, std::string* problem) {
  int flags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_EXCL : 0);
  int fd = ::open(f->path.c_str(), flags, 0600);
  if (fd < 0) {
    *problem = errno == ELOOP ? f->path + ": is a symbolic link" : why(f->path);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    *problem = f->path + ": not a regular file of this user";
    ::close(fd);
    return false;
  }
  if ((st.st_mode & 0777) != 0600) fchmod(fd, 0600);
  if (st.st_size == 0) {
    std::uint8_t h[kPcapHeaderBytes];
    file_header(h);
    if (!write_all(fd, h, sizeof h)) {
      *problem = why(f->path);
      ftruncate(fd, 0);
      ::close(fd);
      return false;
    }
    f->size = kPcapHeaderBytes;
  } else {
    std::uint8_t h[kPcapHeaderBytes];
    if (st.st_size < static_cast<off_t>(kPcapHeaderBytes) ||
        pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || get32(h) != kMagic ||
        get32(h + 20) != kPcapLinkAx25Kiss) {
      *problem = f->path + ": exists and is not a pcap log of AX.25 frames with KISS headers";
      ::close(fd);
      return false;
    }
    f->size = static_cast<std::uint64_t>(st.st_size);
  }
  f->fd = fd;
  return true;
}

}  // namespace

const char* pcap_setting() {
  const char* value = std::getenv("ZIRKO_PCAP");
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool pcap_size_setting(std::uint64_t* bytes) {
  *bytes = kDefaultLimit;
  const char* value = std::getenv("ZIRKO_PCAP_SIZE");
  if (value == nullptr || *value == '\0') return true;
  char* end = nullptr;
  errno = 0;
  unsigned long long kb = std::strtoull(value, &end, 10);
  if (errno != 0 || *end != '\0' || value[0] < '0' || value[0] > '9' || kb < 16 ||
      kb > 4194304)
    return false;
  *bytes = static_cast<std::uint64_t>(kb) << 10;
  return true;
}

bool pcap_open(PcapFile* f, const char* path, std::uint64_t limit, std::string* problem) {
  f->path = path;
  f->limit = limit;
  f->fd = -1;
  return open_file(f, false, problem);
}

bool pcap_write(PcapFile* f, const std::uint8_t* data, std::size_t count, std::string* problem) {
  std::uint8_t buffer[kPcapRecordHeaderBytes + 1024];
  if (f->fd < 0) return false;
  if (count > sizeof buffer - kPcapRecordHeaderBytes)
    count = sizeof buffer - kPcapRecordHeaderBytes;
  const std::uint64_t record = kPcapRecordHeaderBytes + count;
  if (f->size + record > f->limit && f->size > kPcapHeaderBytes) {
    ::close(f->fd);
    f->fd = -1;
    std::string older = f->path + ".1";
    if (::rename(f->path.c_str(), older.c_str()) != 0) {
      *problem = why(f->path);
      return false;
    }
    if (!open_file(f, true, problem)) return false;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  put32(buffer, static_cast<std::uint32_t>(ts.tv_sec));
  put32(buffer + 4, static_cast<std::uint32_t>(ts.tv_nsec / 1000));
  put32(buffer + 8, static_cast<std::uint32_t>(count));
  put32(buffer + 12, static_cast<std::uint32_t>(count));
  std::memcpy(buffer + kPcapRecordHeaderBytes, data, count);
  if (!write_all(f->fd, buffer, kPcapRecordHeaderBytes + count)) {
    *problem = why(f->path);
    // What did not fit is cut off again, so the file ends after its last whole record.
    ftruncate(f->fd, static_cast<off_t>(f->size));
    pcap_close(f);
    return false;
  }
  f->size += kPcapRecordHeaderBytes + count;
  return true;
}

void pcap_close(PcapFile* f) {
  if (f->fd >= 0) ::close(f->fd);
  f->fd = -1;
}
