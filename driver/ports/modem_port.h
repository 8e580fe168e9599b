// Modem ports: a simple modem wired to the control lines of a serial (COM) or parallel (LPT)
// interface. The modem only turns tones into a line level and back; the driver does the rest
// bit by bit: NRZI, HDLC flags and bit stuffing, the frame check, carrier detection, channel
// access and keying. Each port is sampled three times per bit and sends one bit per three
// samples, clocked by the modem sample timer (driver/ports/modem_timer.h).
#pragma once

#include <cstdint>

struct ModemPort {
  std::uint8_t port;               // port number
  std::uint8_t com_index;          // interface index 0 to 3
  std::uint16_t is_com;            // not 0 for a COM interface, 0 for LPT
  std::uint16_t out_port;          // address of the output register
  std::uint16_t in_port;           // address of the input register
  std::uint8_t ptt_on;             // written to out_port to key the transmitter
  std::uint8_t ptt_off;            // written to out_port to release it (the idle value)
  std::uint8_t tx_toggle;          // bit of out_port inverted for every transmitted 0 bit
  std::uint8_t rx_mask;            // bit of in_port carrying the received signal
  std::uint16_t baud;              // 300, 1200, 2400 or 4800
  std::uint16_t sample_divider;    // highest modem baud / baud
  std::uint16_t sample_countdown;  // timer interrupts until the next sample
  std::uint16_t bit_countdown;     // samples until the next transmit bit
  std::uint8_t dcd_count;          // carrier integrator
  std::uint8_t rx_bits_left;       // bits still needed for the current byte (8 to 1)
  std::uint8_t rx_ones;            // consecutive 1 bits received (stops counting at 30)
  std::uint8_t rx_shift;           // byte being assembled, least significant bit first
  std::uint8_t rx_phase;           // samples since the last transition or bit decision
  std::uint8_t rx_level;           // last input level (inverted at every transition)
  std::uint16_t rx_count;          // bytes of the frame being received, check bytes included
  std::uint16_t rx_crc;            // check register of the frame being received
  std::uint16_t rx_crc_saved;      // rx_crc at the last byte boundary
  std::uint16_t carrier;           // 1 while a carrier is detected
  std::uint16_t rx_sync;           // 1 after a flag, until an abort or an overlong frame
  std::uint8_t tx_state;           // ModemTxState
  std::uint8_t tx_bits_left;       // bits of tx_shift still to send
  std::uint8_t tx_ones;            // consecutive 1 bits sent
  std::uint16_t tx_timer;          // ticks of 10 ms for the current state (timer_tick)
  std::uint16_t tx_crc;            // check register of the frame being sent
  std::uint16_t tx_shift;          // bits being sent, least significant first
  std::uint16_t tx_request;        // 1: frames wait
};

enum ModemTxState : std::uint8_t {
  kModemIdle = 0,
  kModemWaiting = 1,  // for the channel
  kModemTxDelay = 2,  // flags while the transmitter comes up
  kModemData = 3,
  kModemCheck = 4,  // the frame check sequence
  kModemTail = 5,   // flags before the release
};

// Line wiring of the interfaces: register offsets from the base address and values.
constexpr std::uint16_t kComModemControl = 4;
constexpr std::uint16_t kComModemStatus = 6;
constexpr std::uint16_t kComLineControl = 3;
constexpr std::uint16_t kLptData = 0;
constexpr std::uint16_t kLptStatus = 1;
constexpr std::uint8_t kComPttOn = 0x02, kComPttOff = 0x01, kComToggle = 0x01, kComRxMask = 0x10;
constexpr std::uint8_t kLptPttOn = 0xBF, kLptPttOff = 0x3F, kLptToggle = 0x40, kLptRxMask = 0x80;
constexpr std::uint8_t kComLineBreak = 0x43;  // break on the data line, 8 data bits
constexpr std::uint8_t kComLineNormal = 0x03;

constexpr std::uint16_t kModemCrcGood = 0xF0B8;  // register over data and check sequence
constexpr std::uint16_t kModemMinFrame = 17;     // bytes, check sequence included

// Fills a record for port number `port` on interface COMn or LPTn (n = index + 1) at the base
// address `base`: the wiring of the interface, baud 1200, receiver and transmitter at rest.
void modem_port_init(ModemPort* m, int port, bool lpt, int index, std::uint16_t base);
// The interface's base address.
std::uint16_t modem_base_address(const ModemPort* m);

// One sample period of the receiver (three per bit).
void modem_sample(ModemPort* m);
// One bit time of the transmitter, channel access included.
void modem_bit(ModemPort* m);

// The port-table operations for a modem port.
void modem_start_transmit(ModemPort* m);                    // tx_request = 1
bool modem_channel_busy(const ModemPort* m);                // carrier
const char* modem_info_text(const ModemPort* m, int item);  // "COMn"/"LPTn", "MODEM"; else ""
long modem_info(const ModemPort* m, int item);              // address, 0, baud, 0, 0

// One bit-level CRC-CCITT step (bit-reflected, polynomial 0x8408).
constexpr std::uint16_t modem_crc_bit(std::uint16_t crc, unsigned bit) {
  return static_cast<std::uint16_t>((crc >> 1) ^ (((crc ^ bit) & 1) != 0 ? 0x8408 : 0));
}
