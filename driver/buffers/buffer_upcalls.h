// What the buffers and queues ask of the link layer. The buffer layer declares these functions
// and the link layer defines them; the unit tests of the layers below the link layer define
// their own.
#pragma once

// Called by port_rx_byte when a frame is complete: clears the port's `polled` flag of the link
// layer's DAMA state.
void port_frame_received(int port);
