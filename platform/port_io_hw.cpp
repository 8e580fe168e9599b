#include "platform/port_io_hw.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define STATION_HAS_PORT_IO 1
#endif

namespace {

constexpr std::uint16_t kDelayPort = 0x80;  // the POST port: reading it only takes bus time

std::uint16_t open_base = 0;
std::uint16_t open_count = 0;

bool in_range(std::uint16_t address) {
  return open_count != 0 && address >= open_base && address - open_base < open_count;
}

}  // namespace

#ifdef STATION_HAS_PORT_IO

bool port_io_hw_open(std::uint16_t base, std::uint16_t count) {
  port_io_hw_close();
  if (count == 0 || base + count > 0x10000) {
    errno = EINVAL;
    return false;
  }
  if (ioperm(base, count, 1) != 0) return false;
  if (ioperm(kDelayPort, 1, 1) != 0) {
    int saved = errno;
    ioperm(base, count, 0);
    errno = saved;
    return false;
  }
  open_base = base;
  open_count = count;
  return true;
}

void port_io_hw_close() {
  if (open_count == 0) return;
  ioperm(open_base, open_count, 0);
  ioperm(kDelayPort, 1, 0);
  open_count = 0;
}

std::uint8_t port_io_hw_in(void*, std::uint16_t address) {
  if (!in_range(address)) return 0xFF;
  (void)inb(kDelayPort);
  return inb(address);
}

void port_io_hw_out(void*, std::uint16_t address, std::uint8_t value) {
  if (!in_range(address)) return;
  (void)inb(kDelayPort);
  outb(value, address);
}

#else

bool port_io_hw_open(std::uint16_t, std::uint16_t) {
  errno = ENOSYS;
  return false;
}
void port_io_hw_close() {
  open_count = 0;
}
std::uint8_t port_io_hw_in(void*, std::uint16_t) {
  return 0xFF;
}
void port_io_hw_out(void*, std::uint16_t, std::uint8_t) {}

#endif
