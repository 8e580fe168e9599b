#include "driver/ports/air_time.h"

#include "driver/ports/kiss_port.h"
#include "driver/ports/port_table.h"

namespace {

const KissPort* kiss_port_of(int port) {
  if (port < 0 || port >= kPortCount) return nullptr;
  const PortBlock& p = port_table[port];
  if (p.port_kind != kPortKiss || p.driver_record == nullptr) return nullptr;
  return static_cast<const KissPort*>(p.driver_record);
}

}  // namespace

std::uint16_t port_air_wait(int port) {
  const KissPort* k = kiss_port_of(port);
  return k != nullptr ? kiss_air_wait(k) : 0;
}

std::uint16_t port_short_frames_time(int port) {
  const KissPort* k = kiss_port_of(port);
  return k != nullptr ? kiss_short_frames_time(k) : 0;
}

std::uint16_t port_air_frame(int port) {
  const KissPort* k = kiss_port_of(port);
  return k != nullptr ? kiss_air_frame(k) : 0;
}

bool port_air_unconfirmed(int port, std::uint16_t frame) {
  const KissPort* k = kiss_port_of(port);
  return k != nullptr && kiss_air_unconfirmed(k, frame);
}
