// The -B baud list: one rate per port in port order, checked against what the port's kind can
// run at.
#include "driver/ports/modem_timer.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"

namespace {

struct BaudRule {
  std::uint16_t fallback;
  bool (*accepts)(std::int32_t baud);
};

bool modem_rate(std::int32_t b) {
  return b == 300 || b == 1200 || b == 2400 || b == 4800;
}
bool kiss_rate(std::int32_t b) {
  return b == 2400 || b == 4800 || b == 9600 || b == 19200 || b == 38400 || b == 57600;
}
bool scc_rate(std::int32_t b) {
  return b >= 50 && b <= 38400;
}
bool any_rate(std::int32_t) {
  return true;
}

BaudRule rule_for(const PortBlock& p) {
  switch (p.port_kind) {
    case kPortModem:
      return {1200, modem_rate};
    case kPortScc: {
      // Mode 3 takes its clock from the modem, so the rate is only shown.
      std::uint8_t mode = static_cast<const SccChannel*>(p.driver_record)->clock_mode;
      if (mode == 3) return {9600, any_rate};
      return {static_cast<std::uint16_t>(mode == 2 ? 9600 : 1200), scc_rate};
    }
    default:
      return {9600, kiss_rate};
  }
}

void set_baud(PortBlock& p, std::uint16_t baud) {
  switch (p.port_kind) {
    case kPortModem:
      static_cast<ModemPort*>(p.driver_record)->baud = baud;
      break;
    case kPortScc:
      static_cast<SccChannel*>(p.driver_record)->baud = baud;
      break;
    case kPortKiss:
      static_cast<KissPort*>(p.driver_record)->baud = baud;
      break;
    default:
      break;
  }
}

}  // namespace

int port_apply_baud_list(char* list) {
  char empty[1] = {'\0'};
  if (list == nullptr) list = empty;
  std::uint16_t rates[kPortCount] = {};
  for (int i = 0; i < port_count; ++i) {
    const char* field = next_field(i == 0 ? list : nullptr);
    std::int32_t v = parse_option_number(10, field);
    if (v == kBadNumber) return kErrNumberFormat;
    BaudRule rule = rule_for(port_table[i]);
    if (v == 0) v = rule.fallback;
    if (!rule.accepts(v)) return kErrInvalidBaud;
    rates[i] = static_cast<std::uint16_t>(v);
  }
  for (int i = 0; i < port_count; ++i) set_baud(port_table[i], rates[i]);
  modem_rates_set();
  return kErrNone;
}
