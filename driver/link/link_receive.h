// The receive dispatch: every frame on l2_input, received or transmitted, is monitored,
// digipeated, answered or handed to its LinkBlock.
#pragma once

#include "driver/buffers/buffers.h"
#include "driver/link/link_block.h"

void l2_receive();
// Repeats a frame through this station (the digipeater found by the last frame_parse).
void digipeat(Message* m);
// Moves everything waiting on the link's recv_queue to the host.
void deliver_received(LinkBlock* link);
