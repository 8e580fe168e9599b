// Data from the host for a channel: host-mode data frames and typed lines.
#pragma once

#include <cstdint>

// Builds a Message of the line's unparsed characters (with CR behind them for a typed line)
// and sends it: on a connected channel to the link's send_queue; otherwise on channel 0 as an
// unproto frame, while host data for an unconnected channel is dropped. Answers as the
// host or the terminal expects.
void send_host_data(bool typed_line);
