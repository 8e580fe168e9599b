// Routing of the driver's port accesses: mapped devices first, then the system addresses this
// machine keeps to itself, then the fallback.
#include "platform/port_io.h"

namespace {

struct Mapping {
  std::uint16_t base;
  std::uint16_t count;
  PortInHandler in;
  PortOutHandler out;
  void* ctx;
};

constexpr int kMaxMappings = 24;
Mapping mappings[kMaxMappings];
int mapping_count = 0;

std::uint8_t no_device_in(void*, std::uint16_t) {
  return 0xFF;
}
void no_device_out(void*, std::uint16_t, std::uint8_t) {}

PortInHandler fallback_in = no_device_in;
PortOutHandler fallback_out = no_device_out;
void* fallback_ctx = nullptr;

// The 8254 channel 0 divisor arrives as low byte, then high byte; a mode write to 0x43 starts
// the pair again.
PitListener pit_listener = nullptr;
bool pit_high_next = false;
std::uint8_t pit_low = 0;

constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitMode = 0x43;

bool system_address(std::uint16_t a) {
  return a == 0x20 || a == 0x21 || a == 0xA0 || a == 0xA1 || (a >= 0x40 && a <= 0x43) ||
         a == 0x61 || a == 0xE4;
}

const Mapping* find(std::uint16_t address) {
  for (int i = 0; i < mapping_count; ++i) {
    const Mapping& m = mappings[i];
    if (address >= m.base && address - m.base < m.count) return &m;
  }
  return nullptr;
}

void pit_write(std::uint16_t address, std::uint8_t value) {
  if (address == kPitMode) {
    pit_high_next = false;
    return;
  }
  if (address != kPitChannel0) return;
  if (!pit_high_next) {
    pit_low = value;
    pit_high_next = true;
    return;
  }
  pit_high_next = false;
  std::uint32_t divisor = static_cast<std::uint32_t>(value) << 8 | pit_low;
  if (pit_listener != nullptr) pit_listener(divisor);
}

}  // namespace

bool port_io_map(std::uint16_t base, std::uint16_t count, PortInHandler in, PortOutHandler out,
                 void* ctx) {
  if (count == 0 || mapping_count == kMaxMappings || base + count > 0x10000) return false;
  for (int i = 0; i < mapping_count; ++i) {
    const Mapping& m = mappings[i];
    if (base < m.base + m.count && m.base < base + count) return false;
  }
  mappings[mapping_count++] = Mapping{base, count, in, out, ctx};
  return true;
}

void port_io_unmap(std::uint16_t base) {
  for (int i = 0; i < mapping_count; ++i) {
    if (mappings[i].base != base) continue;
    mappings[i] = mappings[--mapping_count];
    return;
  }
}

void port_io_unmap_all() {
  mapping_count = 0;
}

void port_io_set_fallback(PortInHandler in, PortOutHandler out, void* ctx) {
  fallback_in = in != nullptr ? in : no_device_in;
  fallback_out = out != nullptr ? out : no_device_out;
  fallback_ctx = ctx;
}

std::uint8_t port_in(std::uint16_t address) {
  if (const Mapping* m = find(address)) return m->in(m->ctx, address);
  if (system_address(address)) return 0;
  return fallback_in(fallback_ctx, address);
}

void port_out(std::uint16_t address, std::uint8_t value) {
  if (const Mapping* m = find(address)) {
    m->out(m->ctx, address, value);
    return;
  }
  if (system_address(address)) {
    pit_write(address, value);
    return;
  }
  fallback_out(fallback_ctx, address, value);
}

void pit_set_listener(PitListener listener) {
  pit_listener = listener;
  pit_high_next = false;
}
