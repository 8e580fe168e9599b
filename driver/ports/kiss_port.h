// A KISS TNC on a serial line: the KISS framing in both directions, the CRC-protected variant
// with its negotiation, the parameter frames and the count of bad frames. The byte logic runs
// on the line's "bytes arrived" and "room to send" events as it would on a UART's interrupts.
//
// The CRC offer. A serial device gets the offer: before its first data frame the port sends a
// probe of its own, a data frame with CRC that is no AX.25 frame (fifteen bytes 0x01: the
// first address character has bit 0 set), and then the frame itself without CRC.
// A TNC that knows the variant takes the probe as the offer and from then on sends CRC frames,
// which switch the port to CRC; a TNC that does not reads the probe's command byte as TNC
// port 8 and drops it, and loses nothing else. The probe is not a copy of the real frame:
// a TNC with CRC would put that on the air twice, and a second SABM or UA resets a link, a
// second I frame is out of sequence. Every AX.25 receiver drops the probe as malformed, while
// a KISS receiver that knows the variant (another driver of this kind) takes it as a good CRC
// frame of AX.25 length and answers in CRC. `pty:` and `tcp:` links start without the offer
// (software modems do not know the variant, a TCP stream has its own check); ZIRKO_COMn_CRC
// ("offer" or "follow") overrides per interface. Every time the line comes (back) up the
// negotiation starts again, since the TNC may be another one.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"
#include "platform/kiss_io.h"

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;

struct KissPort {
  std::uint8_t port;        // port number 0 to 7
  std::uint8_t com_index;   // 0 to 3 for COM1 to COM4
  std::uint16_t uart_base;  // the address the port was given (shown, not used)
  std::uint8_t irq;
  std::uint16_t baud;           // 2400 to 57600
  std::uint8_t rx_state;        // 0 hunting for FEND, 1 after FEND, 2 in a data frame, 3 after FESC
  std::uint8_t tx_state;        // 0 idle, 1 FEND sent, 2 frame bytes, 3 CRC low next, 4 CRC high
                                // sent, 5 closing FEND sent, 6 sending a parameter frame,
                                // 7 probe bytes
  std::uint16_t rx_count;       // data bytes of the frame being received, CRC bytes included
  std::uint16_t rx_hold;        // ticks until the port's bit in dcd_bits is cleared
  std::uint16_t more_frames;    // 1: another data frame waits after the current one
  std::uint8_t pending_escape;  // 0, or the transposed byte still to be sent after a FESC
  std::uint8_t crc_mode;        // 0 without CRC, 1 CRC offered, 2 CRC confirmed by the TNC
  std::uint8_t crc_start;       // crc_mode at start and after a line restart: 1 offer, 0 not
  std::uint8_t tx_probe;        // 1: the frame being sent is the CRC probe, not a data frame
  std::uint8_t probe_index;     // next byte of the probe
  std::uint16_t rx_crc_frame;   // 1: the frame being received carries a CRC
  std::uint16_t tx_crc_frame;   // 1: the frame being sent carries a CRC (fixed at its start)
  std::uint16_t tx_crc;
  std::uint16_t rx_crc;
  std::uint16_t error_count;     // bad received frames
  std::uint32_t air_rate;        // bits per second of the radio channel; 0: air time not reckoned
  std::uint16_t tx_frame_bytes;  // data bytes of the frame being sent
  std::uint8_t air_busy;         // 1: the TNC is reckoned to be sending until air_done_at
  std::uint16_t air_done_at;     // time_base when the TNC will have sent all it was handed
  Ref param_queue;               // parameter frames waiting, linked through their first word
  std::uint8_t param_index;      // next byte of the first parameter frame
  KissLine line;
};

// The CRC probe's data byte(s).
constexpr std::uint8_t kKissCrcProbe[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The crc_mode the port starts with: 1 (offer) for a serial device, 0 for a pty or TCP link,
// unless ZIRKO_COMn_CRC says otherwise.
std::uint8_t kiss_crc_start(const KissPort* k);

// Starts the port: CRC offered (see above), the parameter frames for T, P, W and @D queued with the
// port's current values. The line is opened and watched by the caller.
void kiss_start(KissPort* k);
// Stops the port: the line is closed, waiting parameter frames go back to the pool.
void kiss_stop(KissPort* k);
// The line came up again (a new TCP connection, a device regained): the TNC may be a new one,
// so it gets the parameter frames again.
void kiss_line_restarted(KissPort* k);

void kiss_start_transmit(KissPort* k);
void kiss_queue_parameter(KissPort* k, int command, int value);

// One "room to send" step of the transmitter, as one transmit interrupt of the UART: sends at
// most one byte; false when it sent nothing (the transmitter is idle).
bool kiss_tx_ready(KissPort* k);
// Runs the transmitter while the line has room, then writes out what it produced.
void kiss_pump(KissPort* k);
// One received byte, as one receive interrupt.
void kiss_rx_byte(KissPort* k, std::uint8_t byte);
// A byte received with a framing error or a break: the frame being received is aborted.
void kiss_rx_line_error(KissPort* k);
// Counts rx_hold down by n ticks; clears the port's bit in dcd_bits when it runs out.
void kiss_tick(KissPort* k, std::uint16_t n);

// Air time. When a data frame has been handed to the TNC, the port reckons when the TNC will
// have sent it: after channel access (the expected p-persistence wait and TXDELAY) when its
// transmitter was idle, else right behind what it is sending, then the frame's bits (with
// flags, FCS and a margin for bit stuffing) at the radio's bit rate, then TXTAIL.
void kiss_reckon_air(KissPort* k, std::uint16_t frame_bytes);
// Ticks from now until the TNC will have sent all it was handed; 0 when that is past or the
// air time is not reckoned.
std::uint16_t kiss_air_wait(const KissPort* k);

// The port's name for port_info: "COM1" with the interface digit, and "+" while the port sends
// with CRC.
const char* kiss_port_name(const KissPort* k);
