#include "driver/core/resident_entry.h"

#include "driver/buffers/buffers.h"
#include "driver/core/driver_options.h"
#include "driver/host/host_interface.h"
#include "driver/link/frame.h"
#include "driver/link/link_service.h"
#include "driver/ports/port_table.h"
#include "platform/irq.h"

std::uint16_t service_busy = 0;
bool unload_requested = false;

namespace {

constexpr std::uint8_t kStandardPattern[7] = {'?', '?', '?', 'Q', 'X', '7', 'Y'};
// push BX; push DS; mov BX, <segment>; mov DS, BX; test AH, AH; jz +0x20
constexpr std::uint8_t kDrsiPattern[kSignatureSize] = {0x53, 0x1E, 0xBB, '?',  '?', 0x8E,
                                                       0xDB, 0x84, 0xE4, 0x74, 0x20};
constexpr std::uint16_t kTakesMoreData = 176;  // free Buffers for function 0xFD

bool matches(const std::uint8_t* bytes, const std::uint8_t* pattern, int size) {
  for (int i = 0; i < size; ++i)
    if (pattern[i] != '?' && pattern[i] != bytes[i]) return false;
  return true;
}

// Runs `service` unless the other service is running; the test and the set are one masked
// section, so two requests can never both find the guard free.
template <typename Service>
void guarded(Service service) {
  {
    IrqGuard masked;
    if (service_busy) return;
    service_busy = 1;
  }
  service();
  service_busy = 0;
}

bool output_waits() {
  return ring_pending(host_out_ring) != 0;
}

// Bytes written with function 3 while host_in_ring was full wait here, in the order they came,
// and move into the ring as the host service makes room. A host that writes ahead of its
// reading loses nothing: its bytes wait, and so do the replies they cause.
std::uint8_t backlog[kInputBacklog];
int backlog_first = 0;
int backlog_count = 0;

void ring_put(std::uint8_t byte) {
  host_in_ring.data[host_in_ring.write % kRingSize] = byte;
  host_in_ring.write = static_cast<std::uint16_t>(host_in_ring.write + 1);
}

void refill_input_ring() {
  while (backlog_count > 0 && ring_pending(host_in_ring) < kRingSize) {
    ring_put(backlog[backlog_first]);
    backlog_first = (backlog_first + 1) % kInputBacklog;
    --backlog_count;
  }
}

// The host service runs for a caller only into an empty output ring: a reply is then never
// put behind one the host has not read yet, so it is never cut at the ring's end. Input that
// came meanwhile waits and is served by the next status call that finds the ring empty.
void serve_if_output_read() {
  if (output_waits()) return;
  run_host_service();
  refill_input_ring();
}

// Functions 0xFB to 0xFF, the same in both entries.
std::uint16_t common_function(std::uint8_t function) {
  switch (function) {
    case 0xFB:
      return static_cast<std::uint16_t>((driver_options.channel_count & 0xFF) << 8 | port_count);
    case 0xFC:
      return static_cast<std::uint16_t>(ptt_bits << 8 | dcd_bits);
    case 0xFD:
      return buffer_pool.free_count >= kTakesMoreData ? 1 : 0;
    case 0xFE:
      return kInterfaceVersion;
    case 0xFF:
      return remove_driver();
    default:
      return kBadFunction;
  }
}

}  // namespace

void entry_signature(bool drsi, std::uint16_t segment, std::uint8_t out[kSignatureSize]) {
  if (drsi) {
    for (int i = 0; i < kSignatureSize; ++i) out[i] = kDrsiPattern[i];
    out[3] = static_cast<std::uint8_t>(segment);
    out[4] = static_cast<std::uint8_t>(segment >> 8);
    return;
  }
  // sti; jmp short +4; "QX7Y"; then the interface version and the vector, for the curious.
  const std::uint8_t standard[kSignatureSize] = {0xFB,
                                                 0xEB,
                                                 0x04,
                                                 'Q',
                                                 'X',
                                                 '7',
                                                 'Y',
                                                 static_cast<std::uint8_t>(kInterfaceVersion),
                                                 static_cast<std::uint8_t>(kInterfaceVersion >> 8),
                                                 driver_options.api_vector,
                                                 0};
  for (int i = 0; i < kSignatureSize; ++i) out[i] = standard[i];
}

int signature_kind(const std::uint8_t hello[kSignatureSize]) {
  if (matches(hello, kStandardPattern, sizeof kStandardPattern)) return 1;
  if (matches(hello, kDrsiPattern, kSignatureSize)) return 2;
  return 0;
}

// Function 1 of the standard entry, 0 of the DRSI-style one: the host service gets a chance to
// produce output when none waits.
bool host_output_check() {
  serve_if_output_read();
  return output_waits();
}

std::uint8_t host_output_take() {
  // Only called after a byte was reported; on an empty ring the counters stay.
  if (!output_waits()) return 0;
  std::uint8_t byte = host_out_ring.data[host_out_ring.read % kRingSize];
  host_out_ring.read = static_cast<std::uint16_t>(host_out_ring.read + 1);
  return byte;
}

void host_input_give(std::uint8_t byte) {
  if (backlog_count == 0 && ring_pending(host_in_ring) < kRingSize) {
    ring_put(byte);
  } else if (backlog_count < kInputBacklog) {
    backlog[(backlog_first + backlog_count) % kInputBacklog] = byte;
    ++backlog_count;
  }
  // With both full the byte is dropped; the interfaces ask host_input_room before they take
  // bytes from a host, so that only happens to a caller of this process's own entry.
  serve_if_output_read();
}

int host_input_room() {
  return kRingSize - ring_pending(host_in_ring) + kInputBacklog - backlog_count;
}

bool host_input_waiting() {
  return backlog_count > 0 || ring_pending(host_in_ring) != 0;
}

void host_input_reset() {
  backlog_first = 0;
  backlog_count = 0;
}

void run_host_service() {
  guarded(host_service);
}

void run_link_service() {
  guarded([] {
    l2_service();
    queue_purge(l3_queue);
  });
}

std::uint16_t api_entry(std::uint16_t ax) {
  std::uint8_t function = static_cast<std::uint8_t>(ax >> 8);
  switch (function) {
    case 1:
      return host_output_check() ? 1 : 0;
    case 2:
      return host_output_take();
    case 3:
      host_input_give(static_cast<std::uint8_t>(ax));
      return 0;
    default:
      return common_function(function);
  }
}

std::uint16_t drsi_entry(std::uint16_t ax) {
  std::uint8_t function = static_cast<std::uint8_t>(ax >> 8);
  switch (function) {
    case 0:
      return host_output_check() ? static_cast<std::uint16_t>(0x0100 | host_output_take()) : 0;
    case 1:
      host_input_give(static_cast<std::uint8_t>(ax));
      return 0;
    default:
      return common_function(function);
  }
}

std::uint16_t resident_entry(std::uint16_t ax) {
  return driver_options.drsi_api ? drsi_entry(ax) : api_entry(ax);
}
