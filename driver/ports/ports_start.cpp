// Bringing the attached ports to life on this machine and stopping them again: each KISS port
// gets its line (device, pty or TCP connection) and its handlers on the event loop.
#include "driver/ports/ports_start.h"

#include <string>

#include "driver/ports/kiss_port.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"
#include "platform/serial_resources.h"

namespace {

std::string com_name(int index) {
  return "COM" + std::to_string(index + 1);
}

void on_bytes(void* data, const std::uint8_t* bytes, std::size_t count) {
  auto* k = static_cast<KissPort*>(data);
  for (std::size_t i = 0; i < count; ++i) kiss_rx_byte(k, bytes[i]);
}

void on_room(void* data) {
  kiss_pump(static_cast<KissPort*>(data));
}

void on_state(void* data, bool up) {
  auto* k = static_cast<KissPort*>(data);
  std::string text = "port " + std::to_string(k->port) + " (" + com_name(k->com_index) + ", " +
                     k->line.resource + ")";
  if (up) {
    port_log((text + " connected").c_str());
    kiss_line_restarted(k);
  } else {
    port_log((text + " lost: " + k->line.problem).c_str());
  }
}

}  // namespace

int ports_check_platform(std::string* detail) {
  for (int i = 0; i < modem_port_count; ++i) {
    const ModemPort& m = modem_ports[i];
    std::string name = std::string(m.lpt ? "LPT" : "COM") + char('1' + m.interface_index);
    std::string resource = serial_resource(m.lpt, m.interface_index + 1);
    if (detail != nullptr)
      *detail = serial_resource_kind(resource) == kResourceAir
                    ? name + ": modem ports on a simulated channel are not available yet"
                    : name + ": a modem port needs ZIRKO_" + name + "=air:PATH";
    return kErrSerialModem;
  }
  if (scc_card.type != kSccNone) {
    if (detail != nullptr)
      *detail = scc_resource().empty() ? "SCC card: ZIRKO_SCC is not set"
                                       : "SCC card: SCC ports are not available yet";
    return kErrPortNotPresent;
  }
  for (int i = 0; i < kiss_port_count; ++i) {
    const KissPort& k = kiss_ports[i];
    SerialResourceKind kind = serial_resource_kind(k.line.resource);
    if (kind == kResourcePath || kind == kResourcePty || kind == kResourceTcp) continue;
    if (detail != nullptr)
      *detail =
          kind == kResourceAbsent
              ? com_name(k.com_index) + ": no device (set ZIRKO_" + com_name(k.com_index) + ")"
              : com_name(k.com_index) + ": a KISS port needs a device, pty:PATH or tcp:HOST:PORT";
    return kErrPortNotPresent;
  }
  return kErrNone;
}

int ports_start(std::string* detail) {
  for (int i = 0; i < kiss_port_count; ++i) {
    KissPort& k = kiss_ports[i];
    k.line.baud = k.baud;
    if (!kiss_line_open(&k.line) ||
        !kiss_line_watch(&k.line, KissLineHandlers{on_bytes, on_room, on_state, &k})) {
      if (detail != nullptr) *detail = com_name(k.com_index) + ": " + k.line.problem;
      for (int j = 0; j <= i; ++j) kiss_line_close(&kiss_ports[j].line);
      return kErrPortNotPresent;
    }
    std::string text =
        "port " + std::to_string(k.port) + " (" + com_name(k.com_index) + ") on " + k.line.resource;
    if (!kiss_line_up(&k.line)) text += ", not connected yet";
    port_log(text.c_str());
  }
  for (int i = 0; i < kiss_port_count; ++i) kiss_start(&kiss_ports[i]);
  return kErrNone;
}

void ports_stop() {
  for (int i = 0; i < kiss_port_count; ++i) kiss_stop(&kiss_ports[i]);
}
