// The clockwork of the link layer: the service pass, the three link timers with the round-trip
// estimate, retries, own-busy flow control and DAMA slave mode.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"
#include "driver/link/link_block.h"

// Per-port DAMA slave state.
struct DamaPort {
  std::uint8_t dama;            // 1 while the port works under a DAMA master
  std::uint8_t polled;          // the master addressed this station since the last frame heard
  std::uint8_t frames_waiting;  // frames were queued while waiting for a poll
};
extern DamaPort dama_ports[kPortCount];

// One pass of the link-layer service; reads time_base for the elapsed ticks.
void l2_service();
// Puts the service state and the DAMA state of every port back to their start-up values.
void link_service_reset();

void link_upkeep();
void link_timers(std::uint16_t elapsed);

// Timers of one link.
// T1 from the round-trip estimate; the round trip starts to be measured, T3 stops.
void start_t1(LinkBlock* link);
// The partner acknowledged: the measured round trip enters the estimate; T1 and the retry
// count start again, T3 runs on a version 2 link.
void ack_step(LinkBlock* link);
// RR, RNR or REJ (kind 1, 5 or 9) goes out when T2 (T4 towards a DAMA master) runs out.
void schedule_s(LinkBlock* link, std::uint8_t kind);
void start_t3(LinkBlock* link);
void stop_t3(LinkBlock* link);

// DAMA mode of a port: entered or refreshed by every frame of a DAMA master, left when its
// timeout has run out.
void dama_refresh(int port);
void dama_leave(int port);
bool port_in_dama(int port);
