// The SCC port driver: chip programming per clock mode, the card's interrupt handler, frame
// transmission and reception, carrier detection and the channel access of SCC ports. The chip
// is reached only through port I/O (platform/port_io.h), as on the PC.
#pragma once

#include <cstdint>

#include "driver/ports/scc_channel.h"

// The read-back test of start-up: -1 when every channel in use answers, else 3 (the index of
// "Port not present"). Opens the card this machine has (platform/scc_model_card.h) first.
int scc_test();
// Programs the chips and hangs the card's interrupt on the event loop. False when the card
// cannot be reached (start-up reports error 3).
bool scc_start();
// Masks the card's interrupt, takes it off the event loop and resets both chips.
void scc_stop();
// Transmitter (RTS, the PTT) on or off.
void scc_key(SccChannel& ch, bool on);

// The card's interrupt handler: serves every pending condition of every chip in use, then
// runs the tick when the card is the driver's time source.
void scc_interrupt();

// The operations of the port table for a port channel.
void scc_start_transmit(SccChannel& ch);
bool scc_channel_busy(const SccChannel& ch);
// Step 2 of the tick: the state timers and carrier delays of every SCC port channel.
void scc_timer_tick(int n);

// --- Shared by the driver's files --------------------------------------------------------------
// The clock registers of a port channel for receiving (tx false) or, in mode 1, transmitting.
void scc_clock_setup(const SccChannel& ch, bool tx);
// Sends the first byte of a frame (a value from port_tx_byte below 0x8000) with the transmit
// CRC generator and the underrun/EOM latch reset; the channel is then sending (state 3).
void scc_start_frame(SccChannel& ch, std::uint16_t first);
// The channel's frame is over and no other follows: the tail begins (state 5).
void scc_begin_tail(SccChannel& ch);
inline bool scc_is_port(const SccChannel& ch) {
  return ch.clock_mode >= 1 && ch.clock_mode <= 4;
}
