// Arbitrary XID information fields: parsing never reads outside the field, and whatever it
// takes from one encodes to a field that parses to the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "driver/link/control_field.h"
#include "driver/link/xid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XidParams p{};
  if (xid_parse(data, size, &p)) {
    std::uint8_t out[kXidMaxField];
    std::size_t n = xid_encode(p, out);
    XidParams again{};
    if (!xid_parse(out, n, &again)) __builtin_trap();
    if (again.present != p.present) __builtin_trap();
    if ((p.present & kXidWindow) && again.window != p.window) __builtin_trap();
    if ((p.present & kXidIField) && again.i_field != p.i_field) __builtin_trap();
    if ((p.present & kXidAckTimer) && again.ack_timer != p.ack_timer) __builtin_trap();
    if ((p.present & kXidRetries) && again.retries != p.retries) __builtin_trap();
    if ((p.present & kXidOptions) && again.reject != p.reject) __builtin_trap();
    if ((p.present & kXidClasses) && again.full_duplex != p.full_duplex) __builtin_trap();
  }
  // The same bytes as control fields of both forms: a decoded field encodes to its bytes.
  for (bool modulo128 : {false, true}) {
    ControlField c{};
    int n = control_decode(data, size, modulo128, &c);
    if (n == 0) continue;
    std::uint8_t out[2];
    if (control_encode(c, modulo128, out) != n || std::memcmp(out, data, n) != 0) __builtin_trap();
  }
  return 0;
}
