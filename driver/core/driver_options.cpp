#include "driver/core/driver_options.h"

DriverOptions driver_options;
std::uint8_t last_port_kind = 0;

void driver_options_reset() {
  driver_options = DriverOptions{};
  driver_options.api_vector = kDefaultApiVector;
  driver_options.buffer_count = kDefaultBufferCount;
  driver_options.channel_count = kDefaultChannelCount;
  driver_options.show_messages = true;
  driver_options.blink = true;
  driver_options.loopback = true;
  driver_options.click_source = kClickNone;
  last_port_kind = 0;
}
