// The driver records behind the port table, preallocated: 2 modem ports, 4 KISS ports and the SCC
// card with up to 4 channels (driver/ports/scc_channel.h). Every record begins with its port number
// and the index of its interface (COM or LPT 0 to 3, or the channel 0 to 3 of the SCC card).
#pragma once

#include <cstdint>

#include "driver/ports/kiss_port.h"
#include "driver/ports/modem_port.h"
#include "driver/ports/scc_channel.h"

constexpr int kMaxModemPorts = 2;
constexpr int kMaxKissPorts = 4;

extern ModemPort modem_ports[kMaxModemPorts];
extern std::uint8_t modem_port_count;

extern KissPort kiss_ports[kMaxKissPorts];
extern std::uint8_t kiss_port_count;
