// Arbitrary line levels into the receiver of a modem port (one input bit per sample), with the
// transmitter running beside it in full duplex when the second byte says so: nothing may
// crash, and afterwards every Buffer is accounted for and every Queue whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/ports/modem_port.h"
#include "driver/ports/port_fuzz_setup.h"
#include "platform/port_io.h"

namespace {

ModemPort modem;
std::uint8_t input_level = 0;
std::uint8_t output = 0;

std::uint8_t line_in(void*, std::uint16_t address) {
  return address == modem.in_port ? input_level : output;
}
void line_out(void*, std::uint16_t, std::uint8_t value) {
  output = value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz_start_pool(data[0]);
  modem_port_init(&modem, 0, false, 0, 0x3F8);
  port_table[0].port_kind = kPortModem;
  port_table[0].driver_record = &modem;
  port_count = 1;
  port_table[0].dcd_setting = data[1] & 0x3F;
  port_table[0].txdelay = 0;
  port_table[0].txtail = 0;
  const bool duplex = (data[1] & 0x80) != 0;
  port_table[0].full_duplex = duplex ? 1 : 0;
  port_io_unmap_all();
  port_io_map(0x3F8, 8, line_in, line_out, nullptr);
  if (duplex) {
    Message* m = buffer_get();
    for (int i = 0; i < 20; ++i) message_put(m, static_cast<std::uint8_t>(i));
    queue_append(tx_queue[0], m);
    modem_start_transmit(&modem);
  }

  int samples = 0;
  for (std::size_t i = 2; i < size; ++i) {
    for (int b = 0; b < 8; ++b) {
      input_level = ((data[i] >> b) & 1) != 0 ? modem.rx_mask : 0;
      if (++samples % 3 == 0) modem_bit(&modem);
      if (modem.tx_state <= kModemWaiting || duplex) modem_sample(&modem);
    }
    if (i % 64 == 0) fuzz_take_frames();
  }
  fuzz_check_pool();
  fuzz_check_drained(true);
  port_io_unmap_all();
  return 0;
}
