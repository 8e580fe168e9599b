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
  if (!output_waits()) run_host_service();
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
  // A full ring keeps what it holds: the new byte is dropped rather than overwriting the
  // oldest unread one.
  if (ring_pending(host_in_ring) < kRingSize) {
    host_in_ring.data[host_in_ring.write % kRingSize] = byte;
    host_in_ring.write = static_cast<std::uint16_t>(host_in_ring.write + 1);
  }
  run_host_service();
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
