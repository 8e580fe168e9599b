#include "driver/ports/scc_registers.h"

#include "platform/port_io.h"

namespace {

constexpr std::uint16_t kDelayPort = 0xE4;

void bus_delay() {
  (void)port_in(kDelayPort);
}

}  // namespace

void scc_write(const SccChannel& ch, int n, std::uint8_t value) {
  if (n != 0) {
    bus_delay();
    port_out(ch.ctrl_reg, static_cast<std::uint8_t>(n));
  }
  bus_delay();
  port_out(ch.ctrl_reg, value);
}

std::uint8_t scc_read(const SccChannel& ch, int n) {
  if (n != 0) {
    bus_delay();
    port_out(ch.ctrl_reg, static_cast<std::uint8_t>(n));
  }
  bus_delay();
  return port_in(ch.ctrl_reg);
}

std::uint8_t scc_receive(const SccChannel& ch) {
  bus_delay();
  return port_in(ch.data_reg);
}

std::uint8_t scc_read_control(const SccChannel& ch) {
  return scc_read(ch, 0);
}
