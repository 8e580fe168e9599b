#include "driver/ports/port_time.h"

std::uint16_t time_base = 0;
std::uint16_t frame_arrived = 0;
