// The driver records behind the port table, preallocated: 2 modem ports, one SCC card with up
// to 4 channels, 4 KISS ports. Every record begins with its port number and the index of its
// interface (COM or LPT 0 to 3, or the channel 0 to 3 of the SCC card).
#pragma once

#include <cstdint>

#include "driver/ports/kiss_port.h"

struct ModemPort {
  std::uint8_t port;
  std::uint8_t interface_index;  // 0 to 3
  bool lpt;                      // on a parallel interface
  std::uint16_t address;         // base address of the interface
  std::uint16_t baud;            // 300, 1200, 2400 or 4800
};

enum SccCardType : std::uint8_t { kSccNone = 0, kSccOscc = 1, kSccUscc = 2 };

struct SccChannel {
  std::uint8_t port;
  std::uint8_t channel;     // 0 to 3 on the card
  std::uint8_t clock_mode;  // 1 to 4
  std::uint16_t control_address;
  std::uint16_t data_address;
  std::uint16_t baud;
  std::uint16_t error_count;
};

struct SccCard {
  std::uint8_t type;  // SccCardType
  std::uint16_t address;
  std::uint8_t irq;
  char clocks[5];              // one digit per channel, "0" filled to 4 digits
  std::uint8_t channels_used;  // channel records taken: 2 (one chip) or 4 (two chips)
  bool timer;                  // a channel (OSCC digit 5) or the card's timer is the clock
};

constexpr int kMaxModemPorts = 2;
constexpr int kMaxSccChannels = 4;
constexpr int kMaxKissPorts = 4;

extern ModemPort modem_ports[kMaxModemPorts];
extern std::uint8_t modem_port_count;
extern SccCard scc_card;
extern SccChannel scc_channels[kMaxSccChannels];  // by port order, not by channel index
extern std::uint8_t scc_port_count;
extern KissPort kiss_ports[kMaxKissPorts];
extern std::uint8_t kiss_port_count;
