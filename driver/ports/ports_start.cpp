// Bringing the attached ports to life on this machine and stopping them again: each KISS port
// gets its line (device, pty or TCP connection) and its handlers on the event loop.
//
// The texts are built in fixed buffers: this file makes the log up-call, and it should not be
// the one that a test program of another layer links in for some string routine.
#include "driver/ports/ports_start.h"

#include <cstdio>

#include "driver/ports/kiss_port.h"
#include "driver/ports/kiss_server.h"
#include "driver/ports/modem_timer.h"
#include "driver/ports/option_number.h"
#include "driver/ports/pcap_log.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"
#include "driver/ports/scc_driver.h"
#include "platform/serial_resources.h"

namespace {

void on_bytes(void* data, const std::uint8_t* bytes, std::size_t count) {
  auto* k = static_cast<KissPort*>(data);
  for (std::size_t i = 0; i < count; ++i) kiss_rx_byte(k, bytes[i]);
  if (buffer_pool.free_count <= kKissReadPauseFree) kiss_line_pause_reading(&k->line, true);
}

void on_room(void* data) {
  kiss_pump(static_cast<KissPort*>(data));
}

void on_line_error(void* data) {
  kiss_rx_line_error(static_cast<KissPort*>(data));
}

void on_state(void* data, bool up) {
  auto* k = static_cast<KissPort*>(data);
  char text[512];
  if (up) {
    std::snprintf(text, sizeof text, "port %d (COM%d, %s) connected", k->port, k->com_index + 1,
                  k->line.resource.c_str());
    port_log(text);
    kiss_line_restarted(k);
  } else {
    std::snprintf(text, sizeof text, "port %d (COM%d, %s) lost: %s", k->port, k->com_index + 1,
                  k->line.resource.c_str(), k->line.problem.c_str());
    port_log(text);
  }
}

}  // namespace

int ports_check_platform(char* detail, std::size_t size) {
  if (int e = modem_check_lines(); e != kErrNone) {
    std::snprintf(detail, size, "%s", modem_problem());
    return e;
  }
  if (scc_card.type != kSccNone && scc_test() != kErrNone) {
    std::snprintf(detail, size, "SCC card: %s",
                  scc_resource().empty() ? "ZIRKO_SCC is not set" : "the card does not answer");
    return kErrPortNotPresent;
  }
  if (int e = kiss_servers_check(detail, size); e != kErrNone) return e;
  if (int e = pcap_log_check(detail, size); e != kErrNone) return e;
  for (int i = 0; i < kiss_port_count; ++i) {
    const KissPort& k = kiss_ports[i];
    SerialResourceKind kind = serial_resource_kind(k.line.resource);
    int n = k.com_index + 1;
    if (kind == kResourceTcp && !tcp_resource_split(k.line.resource, nullptr, nullptr)) {
      std::snprintf(detail, size, "COM%d: %s is not tcp:HOST:PORT with a port 1 to 65535", n,
                    k.line.resource.c_str());
      return kErrPortNotPresent;
    }
    if (kind == kResourcePath || kind == kResourcePty || kind == kResourceTcp) continue;
    if (kind == kResourceAbsent)
      std::snprintf(detail, size, "COM%d: no device (set ZIRKO_COM%d)", n, n);
    else
      std::snprintf(detail, size, "COM%d: a KISS port needs a device, pty:PATH or tcp:HOST:PORT",
                    n);
    return kErrPortNotPresent;
  }
  return kErrNone;
}

int ports_start(char* detail, std::size_t size) {
  if (modem_port_count > 0 && modem_start() != kErrNone) {
    std::snprintf(detail, size, "%s", modem_problem());
    return kErrPortNotPresent;
  }
  if (scc_card.type != kSccNone && !scc_start()) {
    std::snprintf(detail, size, "SCC card: it cannot be reached");
    if (modem_port_count > 0) modem_stop();
    return kErrPortNotPresent;
  }
  for (int i = 0; i < kiss_port_count; ++i) {
    KissPort& k = kiss_ports[i];
    k.line.baud = k.baud;
    if (!kiss_line_open(&k.line) ||
        !kiss_line_watch(&k.line,
                         KissLineHandlers{on_bytes, on_room, on_state, &k, on_line_error})) {
      std::snprintf(detail, size, "COM%d: %s", k.com_index + 1, k.line.problem.c_str());
      for (int j = 0; j <= i; ++j) kiss_line_close(&kiss_ports[j].line);
      if (scc_card.type != kSccNone) scc_stop();
      if (modem_port_count > 0) modem_stop();
      return kErrPortNotPresent;
    }
    char text[512];
    std::snprintf(text, sizeof text, "port %d (COM%d) on %s%s", k.port, k.com_index + 1,
                  k.line.resource.c_str(), kiss_line_up(&k.line) ? "" : ", not connected yet");
    port_log(text);
  }
  for (int i = 0; i < kiss_port_count; ++i) kiss_start(&kiss_ports[i]);
  int e = kiss_servers_start(detail, size);
  if (e == kErrNone) e = pcap_log_start(detail, size);
  if (e != kErrNone) {
    ports_stop();
    return e;
  }
  return kErrNone;
}

void ports_read_flow() {
  for (int i = 0; i < kiss_port_count; ++i) {
    KissLine* line = &kiss_ports[i].line;
    if (!line->read_paused) continue;
    if (buffer_pool.free_count > kKissReadPauseFree)
      kiss_line_pause_reading(line, false);
    else
      kiss_line_read_chunk(line);
  }
}

void ports_stop() {
  pcap_log_stop();
  kiss_servers_stop();
  for (int i = 0; i < kiss_port_count; ++i) kiss_stop(&kiss_ports[i]);
  if (scc_card.type != kSccNone) scc_stop();
  if (modem_port_count > 0) modem_stop();
}
