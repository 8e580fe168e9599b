// The SCC card: one card of up to two Z8530 chips with two HDLC channels each. Channel 2 × chip
// is the chip's channel A, 2 × chip + 1 its channel B. Each channel is unused, a radio port in
// one of four clock modes, or (OSCC only) the source of the driver's 75 Hz timer.
#pragma once

#include <cstdint>

enum SccCardType : std::uint8_t { kSccNone = 0, kSccOscc = 1, kSccUscc = 2 };

constexpr int kSccChannels = 4;

// Transmitter states of a port channel.
enum SccTxState : std::uint8_t {
  kSccIdle = 0,
  kSccWaiting = 1,   // waiting for the channel
  kSccTxDelay = 2,   // keyed, TXDELAY running
  kSccSending = 3,   // sending a frame
  kSccFrameEnd = 4,  // check sequence and flag going out
  kSccTail = 5,
};

struct SccChannel {
  std::uint8_t port;            // port number, if the channel is a port
  std::uint8_t channel_index;   // 0 to 3
  std::uint16_t data_reg;       // I/O address of the data register
  std::uint16_t ctrl_reg;       // I/O address of the control register
  std::uint16_t timer_channel;  // 1: this channel delivers the driver's time
  std::uint16_t baud;
  std::uint8_t clock_mode;    // 1 to 4; 0 for a channel that is not a port (the timer too)
  std::uint16_t carrier;      // not 0 while a carrier is detected
  std::uint16_t rx_discard;   // 1: the rest of the frame being received is ignored
  std::uint16_t rx_count;     // bytes of the frame handed on so far
  std::uint16_t dcd_delay;    // ticks until the port's bit in dcd_bits is set
  std::uint8_t tx_state;      // SccTxState
  std::uint16_t tx_timer;     // ticks left in the states 1, 2 and 5
  std::uint8_t last_rr0;      // read register 0 at the last external/status interrupt
  std::uint16_t error_count;  // transmit underruns and receive overruns
};

struct SccCard {
  std::uint8_t type;  // SccCardType; kSccNone while no card is attached
  std::uint16_t address;
  std::uint8_t irq;
  std::uint8_t channels_used;  // channel records in use: 2 (one chip) or 4 (two chips)
  std::uint8_t timer_index;    // channel of the timer: 1 unless an OSCC digit 5 names another
  bool has_timer;              // the card offers its timer (every USCC; an OSCC with a 5)
  std::uint8_t timer_step;     // 0, 1, 2: time_base advances by 1, 1, 2 in turn
};

// Indexed by channel, not by port: the interrupt handler finds a channel by its chip position.
extern SccCard scc_card;
extern SccChannel scc_channels[kSccChannels];
// time_base when the SCC interrupt handler last ran the tick.
extern std::uint16_t scc_time_seen;

// Fills the card and its channel records from the checked -P fields (type, address, IRQ, the
// four clock digits '0' to '5'); port channels are numbered from first_port in channel order
// and get the default baud rate of their clock mode. The caller then enters each port channel
// into the port table with &scc_channels[channel] as its driver record.
void scc_card_setup(SccCardType type, std::uint16_t address, std::uint8_t irq, const char clocks[4],
                    std::uint8_t first_port);
// Empties the card and the channel records.
void scc_card_clear();
