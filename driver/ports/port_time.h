// The driver's time and the flag that brings the link layer in early.
#pragma once

#include <cstdint>

// Driver time in ticks of 10 ms, wrapping; advanced by the active clock source.
extern std::uint16_t time_base;
// Set by a port driver when it handed over a complete good frame: the link-layer service then
// runs on the next tick.
extern std::uint16_t frame_arrived;
