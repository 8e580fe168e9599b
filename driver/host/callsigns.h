// Callsigns and digipeater lists as written on a command line, and the callsign-to-port table.
#pragma once

#include <cstdint>

// 1: an address was read into dest; 0: none there (dest unchanged); -1: invalid.
int parse_callsign(int check, std::uint8_t* dest);
// 1 when the callsign is acceptable, -1 when not.
int check_callsign(const std::uint8_t* address);
// Consumes an optional "via" keyword (V, VI or VIA).
void skip_via();
// 1: a non-empty list stored into dest; 0: the empty list stored; -1: invalid (dest unchanged).
int parse_path(int check, std::uint8_t* dest);
int port_for_callsign(int default_port, const std::uint8_t* address);
int path_length(const std::uint8_t* list);
