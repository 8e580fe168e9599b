// What start-up and the resident entry see of the host interface: the two byte rings, the
// host service, the start-up resets and the few settings start-up hands down.
#pragma once

#include <cstdint>

constexpr int kRingSize = 512;

// A byte ring with two counters that only ever increase (wrapping at 65536); the byte for
// counter value c lies at c % 512. Each counter has one writer: the entry writes
// host_in_ring.write and host_out_ring.read, the host service the other two.
struct HostRing {
  std::uint8_t data[kRingSize];
  std::uint16_t write;
  std::uint16_t read;
};
extern HostRing host_in_ring;   // bytes from the host
extern HostRing host_out_ring;  // bytes to the host

inline std::uint16_t ring_pending(const HostRing& r) {
  return static_cast<std::uint16_t>(r.write - r.read);
}

// Runs once per host request, always under the driver's re-entrance guard.
void host_service();
// 1 if a status text or connected data waits for the host, else 0; reads queue heads only.
int has_pending_output();

// Start-up, in this order: params_reset (before the link table is started, which reads the
// channel-0 defaults), host_alloc (after link_table_alloc, before pool_carve: takes the host
// queue heads from the arena; false when they do not fit), then, once pool and links stand,
// host_reset (host state, the remaining parameters, empty queues).
void params_reset(int channel_count);
bool host_alloc(int channel_count);
void host_reset();

// Settings of start-up that shape the host texts.
extern bool drsi_messages;   // status and monitor texts carry "port:"
extern bool drsi_emulation;  // the DRSI layout of those texts
// The character that makes a terminal line a command (ESC); start-up prefixes init-file
// lines with it.
extern std::uint8_t escape_char;
extern std::uint8_t host_mode;  // 0 terminal mode, 1 host mode
