// The working values of the firmware parameters that the link layer reads. The command
// interpreter of the host interface sets them (and owns their defaults, ranges and texts);
// they live here so that the link layer needs nothing from the layers above it.
#pragma once

#include <cstdint>

#include "driver/link/buffers.h"

struct LinkParams {
  // Channel-0 defaults that idle LinkBlocks take (link_reset_defaults).
  std::uint16_t frack;        // F: initial round-trip time in ticks of 10 ms, default 250
  std::uint8_t retry_limit;   // N: default 20, 0 = unlimited
  std::uint8_t ax25_version;  // V: 1 or 2, default 2
  // Global values.
  std::uint16_t digipeat;       // R: 1 = digipeat frames for the station address
  std::uint8_t max_links;       // Y: incoming connects only while active_links < max_links
  std::uint16_t rtt_up;         // @A1, default 7
  std::uint16_t rtt_down;       // @A2, default 15
  std::uint16_t t1_multiplier;  // @A3, default 3
  std::uint16_t poll_i_limit;   // @I, default 80
  std::uint16_t t3;             // @T3, default 30000
  std::uint8_t unproto_poll;    // @U, default 1: unproto frames carry the P bit
  std::uint8_t loopback;        // -NL clears it: own transmitted frames come back as received
};
extern LinkParams link_params;

// The station address: the global own callsign (stored address form), written by the host's I
// command; six spaces when no callsign is set. Channels without an own_call answer to it, and
// it is the only address that digipeats.
extern std::uint8_t station_call[7];
// @V: 1 = callsigns of incoming connects must pass check_callsign.
extern std::uint16_t callsign_check;

// Per-port values of the link layer, indexed by port number 0 to 7.
struct PortLinkParams {
  std::uint16_t dama_setting;  // B: seconds until DAMA mode ends without news, default 120
  std::uint16_t dama_timeout;  // seconds left; DAMA mode ends at the next pass once it is 0
  std::uint8_t maxframe;       // O: default 2
  std::uint16_t t2;            // @T2: default 150
  std::uint16_t t4;            // @T4: T2 towards a DAMA master, default 1
};
extern PortLinkParams port_link_params[kPortCount];
