// The control lines of a COM or LPT interface wired to a simple modem on a simulated channel.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/air_channel.h"
#include "platform/port_io.h"

namespace {

struct AirLine {
  bool open;
  bool lpt;
  std::uint16_t base;
  std::uint8_t output;        // modem control (COM) or data (LPT) register
  std::uint8_t line_control;  // COM only
  AirChannel channel;
};

constexpr int kMaxLines = 8;  // COM1 to COM4 and LPT1 to LPT4
AirLine lines[kMaxLines];
std::uint64_t access_time = 0;

std::uint64_t now() {
  return access_time != 0 ? access_time : air_now();
}

// Register offsets and bits of the wiring.
constexpr std::uint16_t kComLineControl = 3, kComModemControl = 4, kComModemStatus = 6;
constexpr std::uint8_t kComRts = 0x02, kComDtr = 0x01, kComCts = 0x10;
constexpr std::uint16_t kLptData = 0, kLptStatus = 1;
constexpr std::uint8_t kLptPtt = 0x80, kLptLevel = 0x40, kLptReceive = 0x80;

std::uint8_t line_in(void* ctx, std::uint16_t address) {
  auto* l = static_cast<AirLine*>(ctx);
  std::uint16_t offset = static_cast<std::uint16_t>(address - l->base);
  if (l->lpt) {
    if (offset == kLptData) return l->output;
    if (offset == kLptStatus) return air_hear(&l->channel, now()) ? kLptReceive : 0;
    return 0;
  }
  if (offset == kComModemControl) return l->output;
  if (offset == kComLineControl) return l->line_control;
  if (offset == kComModemStatus) return air_hear(&l->channel, now()) ? kComCts : 0;
  return 0;
}

void line_out(void* ctx, std::uint16_t address, std::uint8_t value) {
  auto* l = static_cast<AirLine*>(ctx);
  std::uint16_t offset = static_cast<std::uint16_t>(address - l->base);
  if (!l->lpt && offset == kComLineControl) l->line_control = value;
  if (offset != (l->lpt ? kLptData : kComModemControl)) return;
  l->output = value;
  if (l->lpt)
    air_transmit(&l->channel, now(), (value & kLptPtt) != 0, (value & kLptLevel) != 0);
  else
    air_transmit(&l->channel, now(), (value & kComRts) != 0, (value & kComDtr) != 0);
}

}  // namespace

bool port_io_open_air_line(std::uint16_t base, bool lpt, const char* path) {
  AirLine* l = nullptr;
  for (AirLine& candidate : lines)
    if (!candidate.open) l = &candidate;
  if (l == nullptr) {
    errno = EBUSY;
    return false;
  }
  *l = AirLine{};
  l->lpt = lpt;
  l->base = base;
  if (!air_open(&l->channel, path)) return false;
  if (!port_io_map(base, lpt ? 3 : 8, line_in, line_out, l)) {
    air_close(&l->channel);
    errno = EADDRINUSE;
    return false;
  }
  l->open = true;
  return true;
}

const char* port_io_air_path(bool lpt, int n) {
  if (n < 1 || n > 4) return nullptr;
  char name[16];
  std::snprintf(name, sizeof name, "ZIRKO_%s%d", lpt ? "LPT" : "COM", n);
  const char* value = std::getenv(name);
  if (value == nullptr || std::strncmp(value, "air:", 4) != 0 || value[4] == '\0') return nullptr;
  return value + 4;
}

void port_io_close_air_line(std::uint16_t base) {
  for (AirLine& l : lines) {
    if (!l.open || l.base != base) continue;
    port_io_unmap(base);
    air_close(&l.channel);
    l.open = false;
  }
}

void port_io_set_time(std::uint64_t t) {
  access_time = t;
}

void port_io_air_advance(std::uint64_t t) {
  for (AirLine& l : lines)
    if (l.open) air_advance(&l.channel, t);
}

std::uint64_t port_io_air_ready_until(std::uint64_t now) {
  std::uint64_t until = UINT64_MAX;
  for (AirLine& l : lines) {
    if (!l.open) continue;
    std::uint64_t u = air_ready_until(&l.channel, now);
    if (u < until) until = u;
  }
  return until;
}
