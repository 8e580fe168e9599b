// The driver records behind the port table, preallocated: 2 modem ports, 4 KISS ports, and the
// SCC card with up to 4 channels (driver/ports/scc_channel.h). Every record begins with its port
// number and the index of its interface (COM or LPT 0 to 3, or the channel 0 to 3 of the SCC card).
#pragma once

#include <cstdint>

#include "driver/ports/kiss_port.h"
#include "driver/ports/scc_channel.h"

struct ModemPort {
  std::uint8_t port;
  std::uint8_t interface_index;  // 0 to 3
  bool lpt;                      // on a parallel interface
  std::uint16_t address;         // base address of the interface
  std::uint16_t baud;            // 300, 1200, 2400 or 4800
};

constexpr int kMaxModemPorts = 2;
constexpr int kMaxKissPorts = 4;

extern ModemPort modem_ports[kMaxModemPorts];
extern std::uint8_t modem_port_count;
extern KissPort kiss_ports[kMaxKissPorts];
extern std::uint8_t kiss_port_count;
