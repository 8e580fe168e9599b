#include "driver/link/link_params.h"

LinkParams link_params;
PortLinkParams port_link_params[kPortCount];
std::uint8_t station_call[7] = {' ', ' ', ' ', ' ', ' ', ' ', 0x60};
std::uint16_t callsign_check;
