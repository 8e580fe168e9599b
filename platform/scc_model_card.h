// The SCC card of this machine, as ZIRKO_SCC names it:
//   air:PATH[,PATH...]  the built-in Z8530 model (platform/scc_model.h); its port channels send
//                       and hear NRZI bits on the simulated radio channels at the paths, in
//                       channel order (one path serves every port channel);
//   io                  a real card through user-space port I/O (platform/port_io_hw.h);
//   unset               no card: its addresses read 0xFF and the read-back test fails.
// The driver reaches the card only through port_in and port_out.
#pragma once

#include <cstdint>

// Puts the card's eight registers at base to base + 7. port_channels has bit i set for each
// channel i that is a radio port. False when ZIRKO_SCC is unset or not understood, names fewer
// channels than there are port channels (more than one path given), or the addresses cannot
// be had; the card then stays absent.
bool scc_card_open(bool uscc, std::uint16_t base, unsigned port_channels);
// Hangs the card on the event loop: the model runs on the monotonic clock and raises the
// card's interrupt, which calls `interrupt`; a real card is polled for its interrupt every
// half millisecond. Opens the radio channels. False when one will not open or the loop
// refuses the timer (nothing is left open then).
bool scc_card_start(void (*interrupt)());
// Takes the card off the loop and closes its radio channels (unkeyed).
void scc_card_stop();
// Takes the card's addresses away again.
void scc_card_close();

struct SccModel;
// For tests: the next scc_card_open puts this model, with the lines and time its owner gives
// it, behind the card's addresses (whatever ZIRKO_SCC says); scc_card_start then only connects
// the model's interrupt. nullptr returns to ZIRKO_SCC.
void scc_card_use_model(SccModel* model);
