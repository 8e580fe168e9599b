// AX.25 frames as the link layer holds them: addresses, the parsed header of the frame being
// processed, the header of the next frame to build, and the transmit path.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"
#include "driver/link/link_block.h"

// Control bytes (modulo 8), without the P/F bit.
constexpr std::uint8_t kCtrlRR = 0x01;
constexpr std::uint8_t kCtrlRNR = 0x05;
constexpr std::uint8_t kCtrlREJ = 0x09;
constexpr std::uint8_t kCtrlSABM = 0x2F;
constexpr std::uint8_t kCtrlDISC = 0x43;
constexpr std::uint8_t kCtrlDM = 0x0F;
constexpr std::uint8_t kCtrlUA = 0x63;
constexpr std::uint8_t kCtrlFRMR = 0x87;
constexpr std::uint8_t kCtrlUI = 0x03;
constexpr std::uint8_t kPollFinal = 0x10;
constexpr std::uint8_t kPidText = 0xF0;

// The sequence numbers in a modulo-8 control byte, and control bytes made of them.
constexpr int control_nr(std::uint8_t control) {
  return control >> 5;
}
constexpr int control_ns(std::uint8_t control) {
  return (control & 0x0E) >> 1;
}
constexpr std::uint8_t i_control(int ns, int nr) {
  return static_cast<std::uint8_t>(nr << 5 | ns << 1);
}
constexpr std::uint8_t s_control(std::uint8_t kind, int nr) {
  return static_cast<std::uint8_t>(nr << 5 | kind);
}

// SSID byte bits.
constexpr std::uint8_t kSsidExtension = 0x01;   // last address of the header
constexpr std::uint8_t kSsidCommand = 0x80;     // C bit, or H (has been repeated) for a digipeater
constexpr std::uint8_t kSsidDamaBit = 0x20;     // cleared by a DAMA master in its own address
constexpr std::uint8_t kSsidStoredMask = 0x7E;  // what a stored address keeps

// Transmit flags of a built frame; bit 0 starts T1 once the frame has left the transmitter.
constexpr std::uint8_t kTxPlain = 0;     // I frame inside a burst, UI, digipeated frame
constexpr std::uint8_t kTxLastI = 1;     // last I frame of a burst, I frame resent as poll
constexpr std::uint8_t kTxResponse = 2;  // RR/RNR/REJ responses, DM, UA
constexpr std::uint8_t kTxCommand = 3;   // SABM, DISC, polls, FRMR
constexpr std::uint8_t kRxFrame = 4;     // flags of a frame received from a port

// --- Parsed header of the frame being processed ----------------------------------------------
extern std::uint8_t rx_dest[kAddressSize];  // as received, SSID byte unmasked
extern std::uint8_t rx_src[kAddressSize];
extern std::uint8_t rx_path[kPathSize];  // digipeaters as received (H bits kept), 0-ended
extern int rx_path_count;
extern std::uint8_t rx_control;        // without P/F
extern std::uint8_t rx_control_byte;   // as received, P/F included
extern std::uint8_t rx_control_byte2;  // the second control byte of an I or S frame, or 0
extern std::uint8_t rx_pf;             // 0x10 or 0; always 0 for a version 1 frame
extern std::uint8_t rx_v2;             // 1 when the two C bits differ
extern std::uint8_t rx_command;        // 0x80 for a version 2 command
extern std::uint8_t rx_port;
// The sequence numbers of an I or S frame: from the control byte, or on a modulo-128 link from
// the two-byte control field (frame_read_extended).
extern std::uint8_t rx_nr;
extern std::uint8_t rx_ns;
extern std::uint8_t rx_extended;  // 1 when the control field had two bytes

// --- Header of the next frame to build ---------------------------------------------------------
// frame_parse preloads it as the reply to the parsed frame; link_load_reply loads it from a link.
extern std::uint8_t tx_dest[kAddressSize];  // stored addresses (masked)
extern std::uint8_t tx_src[kAddressSize];
extern std::uint8_t tx_path[kPathSize];  // in sending order, 0-ended
extern std::uint8_t tx_control;
extern std::uint8_t tx_v2;
extern std::uint8_t tx_pf;
extern std::uint8_t tx_cmd;  // 0x80 command, 0 response
extern std::uint8_t tx_port;
// 1: the I or S frame gets a two-byte control field; tx_control is then its first byte and
// tx_control2 its second without P/F. Loading a reply header clears it.
extern std::uint8_t tx_extended;
extern std::uint8_t tx_control2;

// Frames with a PID other than 0xF0; run_link_service frees its content after every pass.
extern Queue* l3_queue;

// Sets the control field of the next I or S frame of `link` into the tx_ header: one byte on a
// modulo-8 link, two on a modulo-128 link. `kind` is RR, RNR, REJ or SREJ (S frames).
void tx_i_control(const LinkBlock* link, int ns, int nr);
void tx_s_control(const LinkBlock* link, std::uint8_t kind, int nr);
// On a modulo-128 link the control field of an I or S frame has a second byte: reads it from
// `m` into rx_nr, rx_ns and rx_pf. False when it is missing or malformed.
bool frame_read_extended(Message* m);

// --- Addresses ----------------------------------------------------------------------------------
// Equal callsign characters and SSID (bits 1 to 4); the other SSID bits are ignored.
int call_equal(const std::uint8_t* a, const std::uint8_t* b);
// Same length and pairwise call_equal.
int path_equal(const std::uint8_t* p, const std::uint8_t* q);
int path_count(const std::uint8_t* path);
// Copies an address into a stored field, masking the SSID byte.
void address_store(std::uint8_t* dst, const std::uint8_t* src);
// Copies a path (masked), reversed when `reverse`.
void path_store(std::uint8_t* dst, const std::uint8_t* src, int count, bool reverse);
// The station address is set (its first character is not a space) and equals `address`.
bool is_station_address(const std::uint8_t* address);

// --- Frames
// --------------------------------------------------------------------------------------- Parses
// the header of `m` into the rx_ globals and preloads the tx_ globals as the reply; the read
// position ends on the byte after the control byte. 1 on success, 0 when the frame is malformed
// (too short, bit 0 set in a callsign character, more than 8 digipeaters, no control byte).
int frame_parse(Message* m);
// Loads the tx_ header again with the reply to the last parsed frame (response, F = its P).
void load_frame_reply();
// A new frame from the tx_ header for `link` (nullptr: a frame of no link), owned by the caller
// (who appends PID and information); nullptr when the pool is empty.
Message* frame_build(LinkBlock* link, std::uint8_t flags);
// Hands a built frame to its port (or, with 64 or fewer free Buffers, straight back to
// l2_input as if it had been sent). nullptr is ignored.
void frame_send(Message* m);
// Sends `data` (from its read position, PID = its flags) as a UI frame; the caller keeps `data`.
void send_ui(const std::uint8_t* src, const std::uint8_t* dest, const std::uint8_t* path, int port,
             Message* data);
// Reads the PID of a received frame of `link` (nullptr: of no link) and takes frames whose PID
// is not 0xF0 into l3_queue: 1 when taken.
int l3_check(const LinkBlock* link, Message* m);
