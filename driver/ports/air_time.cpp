#include "driver/ports/air_time.h"

#include "driver/ports/kiss_port.h"
#include "driver/ports/port_table.h"

std::uint16_t port_air_wait(int port) {
  if (port < 0 || port >= kPortCount) return 0;
  const PortBlock& p = port_table[port];
  if (p.port_kind != kPortKiss || p.driver_record == nullptr) return 0;
  return kiss_air_wait(static_cast<const KissPort*>(p.driver_record));
}
