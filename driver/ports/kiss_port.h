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
//
// ACKMODE. With ZIRKO_COMn_ACKMODE=on a data frame goes to the TNC as command 0x0C with a
// 16-bit number in front (high byte first), and a TNC that knows the extension answers with
// command 0x0C (or 0x0E) and the same two bytes once it has sent the frame on the air. The
// port numbers its data frames one after the other; the link layer holds T1 until the TNC has
// confirmed the frame that started it. A frame that stays unconfirmed past its reckoned air
// time plus kAckGrace counts as sent. While no frame at all has been confirmed on a line
// connection, a frame gone overdue means the TNC does not know the extension (it drops such
// frames): the port sends plain data frames from its next frame on, for the rest of that
// connection, and says so in the log once; the link layer sends the dropped frames again. Each
// new line connection starts with ACKMODE again. ACKMODE and the CRC variant exclude each
// other: with ACKMODE on the port makes no CRC offer and does not follow a TNC into CRC while
// it sends ACKMODE frames; after a fall back it follows one as ZIRKO_COMn_CRC=follow does.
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
  std::uint16_t baud;         // 2400 to 57600
  std::uint8_t rx_state;      // 0 hunting for FEND, 1 after FEND, 2 in a data frame, 3 after FESC,
                              // 4 in a confirmation, 5 after FESC in one
  std::uint8_t tx_state;      // 0 idle, 1 FEND sent, 2 frame bytes, 3 CRC low next, 4 CRC high
                              // sent, 5 closing FEND sent, 6 sending a parameter frame,
                              // 7 probe bytes, 8 ACKMODE number's high byte next, 9 its low
                              // byte next
  std::uint16_t rx_count;     // data bytes of the frame being received, CRC bytes included
  std::uint16_t rx_hold;      // ticks until the port's bit in dcd_bits is cleared
  std::uint16_t more_frames;  // 1: another data frame waits after the current one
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
  std::uint8_t ack_setting;      // 1: ZIRKO_COMn_ACKMODE=on
  std::uint8_t ack_active;       // 1: data frames go out as ACKMODE frames on this connection
  std::uint8_t ack_heard;        // 1: the TNC confirmed a frame on this connection
  std::uint8_t ack_overdue;      // frames gone overdue on this connection (up to 255)
  std::uint8_t tx_ack;           // 1: the frame being sent is an ACKMODE frame
  std::uint16_t tx_ack_id;       // its number
  std::uint16_t ack_last;        // number of the last ACKMODE frame handed to the TNC
  std::uint16_t ack_done;        // the frames up to this number are on the air (or count so)
  std::uint16_t rx_ack_id;       // the number bytes of a confirmation being received
  std::uint16_t ack_due[32];     // per number (modulo 32): time_base when it counts as sent
  KissLine line;
};

// ACKMODE's command bytes: data frames with a number, and a TNC's confirmation of one. Some
// TNCs confirm with 0x0E.
constexpr std::uint8_t kKissCmdAckData = 0x0C;
constexpr std::uint8_t kKissCmdAckOther = 0x0E;
// At most this many ACKMODE frames wait for their confirmation; a frame handed over beyond
// that makes the oldest count as sent.
constexpr std::uint16_t kAckPending = 32;
// A frame not confirmed by its reckoned air time plus this many ticks counts as sent.
constexpr std::uint16_t kAckGrace = 500;

// The CRC probe's data byte(s).
constexpr std::uint8_t kKissCrcProbe[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Whether the port starts with ACKMODE: ZIRKO_COMn_ACKMODE=on; anything but on, off or unset
// is noted in the log and taken as off.
std::uint8_t kiss_ack_start(const KissPort* k);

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
// Counts rx_hold down by n ticks; clears the port's bit in dcd_bits when it runs out. ACKMODE
// frames whose time has come count as sent.
void kiss_tick(KissPort* k, std::uint16_t n);

// Air time. When a data frame has been handed to the TNC, the port reckons when the TNC will
// have sent it: after channel access (the expected p-persistence wait and TXDELAY) when its
// transmitter was idle, else right behind what it is sending, then the frame's bits (with
// flags, FCS and a margin for bit stuffing) at the radio's bit rate, then TXTAIL.
void kiss_reckon_air(KissPort* k, std::uint16_t frame_bytes);
// Ticks from now until the TNC will have sent all it was handed; 0 when that is past or the
// air time is not reckoned, and while the port sends ACKMODE frames (the confirmations tell).
std::uint16_t kiss_air_wait(const KissPort* k);
// Ticks of two S frames (17 bytes with the flags and FCS of each) at the port's air rate; 0
// when air time is not reckoned.
std::uint16_t kiss_short_frames_time(const KissPort* k);

// ACKMODE: the number of the last data frame handed to the TNC, and whether the TNC has yet to
// confirm the frame with number `frame` (false for a frame confirmed, counted as sent, or not
// sent with ACKMODE at all).
std::uint16_t kiss_air_frame(const KissPort* k);
bool kiss_air_unconfirmed(const KissPort* k, std::uint16_t frame);
// A confirmation of frame `frame` from the TNC: it and every frame before it are on the air.
void kiss_ack_confirmed(KissPort* k, std::uint16_t frame);

// The port's name for port_info: "COM1" with the interface digit, and "+" while the port sends
// with CRC.
const char* kiss_port_name(const KissPort* k);
