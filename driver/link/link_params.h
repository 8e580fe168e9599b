// The working values of the firmware parameters that the link layer reads, and the values they
// start with. The command interpreter of the host interface sets them (and owns their ranges
// and texts); they live here so that the link layer needs nothing from the layers above it.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"

struct LinkParams {
  // Channel-0 defaults that idle LinkBlocks take (link_reset_defaults).
  std::uint16_t frack;        // F: initial round-trip time in ticks of 10 ms
  std::uint8_t retry_limit;   // N: 0 = unlimited
  std::uint8_t ax25_version;  // V: 1 or 2
  // Global values.
  std::uint16_t digipeat;       // R: 1 = digipeat frames for the station address
  std::uint8_t max_links;       // Y: incoming connects only while active_links < max_links
  std::uint16_t rtt_up;         // @A1: weight of the estimate when a round trip was longer
  std::uint16_t rtt_down;       // @A2: and when it was shorter
  std::uint16_t t1_multiplier;  // @A3: T1 = estimate * multiplier
  std::uint16_t poll_i_limit;   // @I: frames shorter than this are resent as the poll
  std::uint16_t t3;             // @T3: the idle link check
  std::uint8_t unproto_poll;    // @U: 1 = unproto frames carry the P bit
  std::uint8_t loopback;        // own transmitted frames come back as received
  std::uint8_t v22;             // @E: 1 = AX.25 version 2.2 (SABME, XID, modulo 128, SREJ)
};
extern LinkParams link_params;

// The start-up values. max_links follows the channel count; loopback is the -NL start-up
// option, which the reset leaves as it is.
// clang-format off
constexpr LinkParams kLinkDefaults = {
    .frack = 250, .retry_limit = 20, .ax25_version = 2,
    .digipeat = 1, .max_links = 0, .rtt_up = 7, .rtt_down = 15, .t1_multiplier = 3,
    .poll_i_limit = 80, .t3 = 30000, .unproto_poll = 1, .loopback = 0, .v22 = 1};
// clang-format on

// The station address: the global own callsign (stored address form), written by the host's I
// command; six spaces when no callsign is set. Channels without an own_call answer to it, and
// it is the only address that digipeats.
extern std::uint8_t station_call[7];
// @V: 1 = callsigns of incoming connects must pass check_callsign.
extern std::uint16_t callsign_check;

// Per-port values of the link layer, indexed by port number 0 to 7.
struct PortLinkParams {
  std::uint16_t dama_setting;  // B: seconds until DAMA mode ends without news
  std::uint16_t dama_timeout;  // seconds left; DAMA mode ends at the next pass once it is 0
  std::uint8_t maxframe;       // O: I frames in one burst
  std::uint16_t t2;            // @T2: delay of a scheduled response
  std::uint16_t t4;            // @T4: T2 towards a DAMA master
  std::uint8_t window128;      // @K: I frames in one burst on a modulo-128 link
  std::uint8_t call_sabme;     // @X: 1 = calls from this port start with SABME
};
extern PortLinkParams port_link_params[kPortCount];

// The start-up values of every port.
constexpr PortLinkParams kPortLinkDefaults = {.dama_setting = 120,
                                              .dama_timeout = 0,
                                              .maxframe = 2,
                                              .t2 = 150,
                                              .t4 = 1,
                                              .window128 = 32,
                                              .call_sabme = 0};
