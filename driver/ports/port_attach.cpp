// Attaching ports from their -P specifications: the text is checked in full, then the port
// (or the SCC card's ports) joins the table in one step, so an error leaves nothing attached.
#include <cstring>

#include "driver/ports/clock_source.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "platform/serial_resources.h"

namespace {

// The Linux build answers as an AT: IRQ 2 is taken as IRQ 9 and the lines 8 to 15 exist.
constexpr bool kMachineIsAt = true;

struct SccDefaults {
  std::uint16_t address;
  std::uint8_t irq;
  const char* clocks;
};
constexpr SccDefaults kOsccDefaults{0x150, 3, "4445"};
constexpr SccDefaults kUsccDefaults{0x300, 7, "1103"};

bool interface_in_use(bool lpt, int index) {
  for (int i = 0; i < modem_port_count; ++i)
    if ((modem_ports[i].is_com == 0) == lpt && modem_ports[i].com_index == index) return true;
  if (!lpt)
    for (int i = 0; i < kiss_port_count; ++i)
      if (kiss_ports[i].com_index == index) return true;
  return false;
}

// The address field: empty takes the BIOS default (0 there: the interface is absent).
int parse_address(const char* field, unsigned bios_default, std::uint16_t* address) {
  std::int32_t v = parse_option_number(16, field);
  if (v == kBadNumber) return kErrNumberFormat;
  if (v == 0) {
    if (bios_default == 0) return kErrPortNotPresent;
    *address = static_cast<std::uint16_t>(bios_default);
    return kErrNone;
  }
  if (v < 0x100 || v > 0x3F8 || v % 8 != 0) return kErrAddressRange;
  *address = static_cast<std::uint16_t>(v);
  return kErrNone;
}

int parse_irq(const char* field, std::uint8_t fallback, std::uint8_t* irq) {
  std::int32_t v = parse_option_number(10, field);
  if (v == kBadNumber) return kErrNumberFormat;
  if (v == 0) {
    *irq = fallback;
    return kErrNone;
  }
  if (v == 1 || v == 6 || v == 8 || v == 13 || v > 15) return kErrIrqRange;
  if (kMachineIsAt && v == 2) v = 9;
  if (!kMachineIsAt && v > 7) return kErrIrqRange;
  *irq = static_cast<std::uint8_t>(v);
  return kErrNone;
}

// "COMn", "LPTn" or "KISSn" with one digit n: the interface index 0 to 3, or an error.
int parse_interface(const char* name, std::size_t prefix, bool zero_is_format, int* index) {
  const char* digit = name + prefix;
  if (digit[0] == '0' && digit[1] == '\0' && zero_is_format) return kErrNumberFormat;
  if (digit[0] < '1' || digit[0] > '4' || digit[1] != '\0') return kErrInvalidPort;
  *index = digit[0] - '1';
  return kErrNone;
}

PortBlock& new_port(PortKind kind, void* record) {
  PortBlock& p = port_table[port_count++];
  p.port_kind = kind;
  p.driver_record = record;
  return p;
}

int attach_modem(char* spec) {
  char* name = next_field(spec);
  bool lpt = std::strncmp(name, "LPT", 3) == 0;
  if (!lpt && std::strncmp(name, "COM", 3) != 0) return kErrInvalidPort;
  int index = 0;
  if (int e = parse_interface(name, 3, true, &index); e != kErrNone) return e;
  std::uint16_t address = 0;
  if (int e = parse_address(next_field(nullptr), serial_bios_address(lpt, index + 1), &address);
      e != kErrNone)
    return e;
  if (modem_port_count >= kMaxModemPorts || port_count >= kPortCount) return kErrTooManyPorts;
  if (interface_in_use(lpt, index)) return kErrInvalidPort;
  ModemPort& m = modem_ports[modem_port_count++];
  modem_port_init(&m, port_count, lpt, index, address);
  new_port(kPortModem, &m);
  offer_clock(kClockModem, 100, 2);
  return kErrNone;
}

int attach_kiss(char* spec) {
  char* name = next_field(spec);
  int index = 0;
  if (int e = parse_interface(name, 4, false, &index); e != kErrNone) return e;
  std::uint16_t address = 0;
  if (int e = parse_address(next_field(nullptr), serial_bios_address(false, index + 1), &address);
      e != kErrNone)
    return e;
  std::uint8_t irq = 0;
  if (int e = parse_irq(next_field(nullptr), index % 2 == 0 ? 4 : 3, &irq); e != kErrNone) return e;
  if (kiss_port_count >= kMaxKissPorts || port_count >= kPortCount) return kErrTooManyPorts;
  if (interface_in_use(false, index)) return kErrInvalidPort;
  KissPort& k = kiss_ports[kiss_port_count++];
  k = KissPort{};
  k.port = port_count;
  k.com_index = static_cast<std::uint8_t>(index);
  k.uart_base = address;
  k.irq = irq;
  k.baud = 9600;
  k.line.resource = serial_resource(false, index + 1);
  new_port(kPortKiss, &k);
  return kErrNone;
}

int attach_scc(char* spec, SccCardType type) {
  char* name = next_field(spec);
  if (std::strcmp(name + 1, "SCC") != 0) return kErrInvalidPort;
  const SccDefaults& d = type == kSccOscc ? kOsccDefaults : kUsccDefaults;
  std::uint16_t address = 0;
  std::uint8_t irq = 0;
  if (int e = parse_address(next_field(nullptr), d.address, &address); e != kErrNone) return e;
  if (int e = parse_irq(next_field(nullptr), d.irq, &irq); e != kErrNone) return e;

  const char* given = next_field(nullptr);
  if (*given == '\0') given = d.clocks;
  std::size_t digits = std::strlen(given);
  if (digits > 4) return kErrClockMode;
  char clocks[5] = "0000";
  std::memcpy(clocks, given, digits);
  int ports = 0;
  for (char c : {clocks[0], clocks[1], clocks[2], clocks[3]}) {
    if (c < '0' || c > '5' || (c == '5' && type == kSccUscc)) return kErrClockMode;
    if (c >= '1' && c <= '4') ++ports;
  }
  if (ports == 0) return kErrClockMode;

  if (scc_card.type != kSccNone || port_count + ports > kPortCount) return kErrTooManyPorts;
  scc_card_setup(type, address, irq, clocks, port_count);
  for (int ch = 0; ch < kSccChannels; ++ch)
    if (clocks[ch] >= '1' && clocks[ch] <= '4') new_port(kPortScc, &scc_channels[ch]);
  if (scc_card.has_timer) offer_clock(kClockScc, 75, 2);
  return kErrNone;
}

}  // namespace

PortBlock port_table[kPortCount] = {};
std::uint8_t port_count = 0;
std::uint8_t dcd_bits = 0;
std::uint8_t ptt_bits = 0;

ModemPort modem_ports[kMaxModemPorts] = {};
std::uint8_t modem_port_count = 0;
KissPort kiss_ports[kMaxKissPorts] = {};
std::uint8_t kiss_port_count = 0;

void port_table_clear() {
  for (PortBlock& p : port_table) p = PortBlock{};
  port_count = 0;
  dcd_bits = ptt_bits = 0;
  for (ModemPort& m : modem_ports) m = ModemPort{};
  modem_port_count = 0;
  scc_card_clear();
  for (KissPort& k : kiss_ports) k = KissPort{};
  kiss_port_count = 0;
  clock_source_reset();
  port_params_reset();
}

int port_attach(char* spec) {
  if (std::strncmp(spec, "KISS", 4) == 0) return attach_kiss(spec);
  if (std::strncmp(spec, "USCC", 4) == 0) return attach_scc(spec, kSccUscc);
  if (std::strncmp(spec, "OSCC", 4) == 0) return attach_scc(spec, kSccOscc);
  return attach_modem(spec);
}
