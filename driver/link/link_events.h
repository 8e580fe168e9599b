// What the link layer asks of the host interface. The link layer declares these functions and
// the host interface defines them; the unit tests of the link layer define their own.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"
#include "driver/link/link_block.h"

// Link events, numbered as the host's status texts number them.
constexpr int kEventConnected = 1;       // "CONNECTED to"
constexpr int kEventDisconnected = 2;    // "DISCONNECTED fm"
constexpr int kEventBusy = 3;            // "BUSY fm"
constexpr int kEventLinkFailure = 4;     // "LINK FAILURE with"
constexpr int kEventResetFrom = 5;       // "LINK RESET fm"
constexpr int kEventResetTo = 6;         // "LINK RESET to"
constexpr int kEventFrameRejectFm = 7;   // "FRAME REJECT fm"
constexpr int kEventFrameRejectTo = 8;   // "FRAME REJECT to"
constexpr int kEventConnectRequest = 9;  // "CONNECT REQUEST fm "

// Reports a link event of `link`. Events 1 to 8 concern that link (its channel, port,
// partner_call, path and, for 7 and 8, frmr_info); for event 1 with link->state still 0 the host
// also queues its connect text on the link's send_queue. Event 9 concerns a refused SABM: `link`
// may be nullptr; the caller's address is tx_dest, the path back to it tx_path, the port
// tx_port (driver/link/frame.h). Called only from the main processing.
void report_link_event(LinkBlock* link, int event);

// Hands received connected data to the host: append `m` to the host_queue of the channel whose
// LinkBlock is link_from_ref(m->link). `m` is a whole received I frame with kind 0, flags = its
// PID and the read position on the first information byte (at most 256 bytes follow); the host
// owns and frees it from now on.
void deliver_to_host(Message* m);

// Runs the monitor filter over monitor_queue: every Message on it is unlinked in order and either
// kept for display or freed. Called each time the link layer appended a copy to monitor_queue.
void monitor_move();

// Whether an address (stored form) is an acceptable callsign: 1 yes, -1 no.
int check_callsign(const std::uint8_t* address);

// The port of the first callsign-to-port entry equal to `address`, or `default_port`.
int port_for_callsign(int default_port, const std::uint8_t* address);
