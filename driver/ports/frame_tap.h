// The frames a port hears and the frames it sends, as they pass between the port drivers and
// the buffer layer, for the KISS servers and the pcap log. The drivers make their end-of-frame
// calls through these two functions; everything else goes on as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/buffers/buffers.h"

// port_tx_byte's data call; when it ends a frame that was being sent, the frame is shown to the
// taps as sent on `port`.
std::uint16_t port_tx_next(int port);
// port_rx_byte's end-of-frame call for a good frame (code 0, 2 or 4); the frame, as it goes to
// the link layer, is shown to the taps as heard on `port`.
void port_rx_end(int port, std::uint8_t code);

// Copies up to `size` payload bytes of `m` into `out` without moving its cursor; returns how
// many.
std::size_t message_peek(const Message* m, std::uint8_t* out, std::size_t size);
