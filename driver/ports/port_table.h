// The port table: up to 8 radio ports, each a modem, an SCC channel or a KISS TNC. The link
// layer and the host interface see only the port number, the parameters below, the two status
// bit sets, the per-port queues of the buffer layer and the operations declared here.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"

enum PortKind : std::uint8_t { kPortNone = 0, kPortModem = 1, kPortScc = 2, kPortKiss = 3 };

struct PortBlock {
  std::uint8_t port_kind;
  void* driver_record;  // ModemPort, SccChannel or KissPort; nullptr when empty
  // Per-port parameters, set by the commands of the host interface; defaults at start-up.
  std::uint8_t txdelay;              // T, default 25
  std::uint8_t persistence_setting;  // P, default 32
  std::uint8_t persistence;          // used by channel access; 255 under a DAMA master
  std::uint8_t slottime;             // W, default 10
  std::uint8_t full_duplex;          // @D, default 0
  std::uint8_t tx_enable;            // X, default 1
  std::uint8_t dcd_setting;          // @C, default 0
  std::uint16_t txtail;              // @TA, default 1
};

// Parameter defaults.
constexpr std::uint8_t kDefaultTxdelay = 25;
constexpr std::uint8_t kDefaultPersistence = 32;
constexpr std::uint8_t kDefaultSlottime = 10;
constexpr std::uint8_t kDefaultFullDuplex = 0;
constexpr std::uint8_t kDefaultTxEnable = 1;
constexpr std::uint8_t kDefaultDcdSetting = 0;
constexpr std::uint16_t kDefaultTxtail = 1;

extern PortBlock port_table[kPortCount];
extern std::uint8_t port_count;
extern std::uint8_t dcd_bits;  // bit n: port n hears a carrier or is receiving
extern std::uint8_t ptt_bits;  // bit n: port n's transmitter is keyed or sending

// --- Attaching ports at start-up -------------------------------------------------------------
// Each returns kErrNone or the index of start-up's error text (driver/ports/option_number.h);
// on an error nothing is attached.

// Attaches the port of one -P option: `spec` is the upper-cased text behind "-P", such as
// "COM1", "KISS2:2F8:3" or "OSCC:150:3:4445". The text is split in place.
int port_attach(char* spec);
// Applies the -B baud list (upper-cased text behind "-B", may be empty) to the attached ports;
// called once after all options, also when no -B was given, so every port has its default.
int port_apply_baud_list(char* list);
// Empties the table and the driver records (start-up begins with it; tests use it too).
void port_table_clear();

// Copies the parameter defaults into all 8 ports; a modem or SCC port at 300 baud gets a
// txtail of 4.
void port_params_reset();

// --- Operations for the link layer and the host interface ------------------------------------
// Hands the port its transmitter work: called by the link layer after it queued a frame.
void start_transmit(int port);
// Whether the channel of the port is busy for the link layer's purposes.
bool channel_busy(int port);
// Queues a KISS parameter frame (1 T, 2 P, 3 W, 4 @TA, 5 @D) for a KISS port; nothing for
// other kinds.
void kiss_parameter(int port, int command, int value);

// port_info: items 0 (name) and 1 (type) are texts, items 2 to 6 numbers (address, IRQ, baud,
// error count, clear the error count). Kind 0 gives "NULL" for item 0 and 0 for the others.
// port_info_text gives "" for the number items; port_info gives 0 for the text items.
const char* port_info_text(int port, int item);
long port_info(int port, int item);
