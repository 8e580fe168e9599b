// One LinkBlock per channel: the state of one AX.25 connection. Channels 1 to N use the
// LinkBlocks 0 to N - 1; channel 0 has none. The table lives in the driver arena so that its
// queues can be referenced like every other Queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/buffers/buffers.h"

constexpr int kMaxChannels = 40;
constexpr int kMinChannels = 4;
constexpr int kAddressSize = 7;  // six callsign characters and the SSID byte, on-air layout
constexpr int kMaxDigipeaters = 8;
constexpr int kPathSize = kMaxDigipeaters * kAddressSize + 1;  // ended by a 0 byte

// lflags bits
constexpr std::uint8_t kLinkDamaSent = 0x10;    // frames sent in this DAMA cycle
constexpr std::uint8_t kLinkBadPid = 0x20;      // an I frame with a PID other than 0xF0 came
constexpr std::uint8_t kLinkOwnBusy = 0x40;     // own receiver busy
constexpr std::uint8_t kLinkDisconnect = 0x80;  // DISC follows when send_queue is empty

// Sequence numbers of a link count modulo 8, or modulo 128 on a link set up by SABME.
constexpr std::uint8_t kModulo8 = 8;
constexpr std::uint8_t kModulo128 = 128;

// accept_port values besides a port number 0 to 7
constexpr std::uint8_t kAcceptAnyPort = 0x40;
constexpr std::uint8_t kAcceptNone = 0x80;

// Aligned to 4 bytes so that its two Queue heads can be named by arena references.
struct alignas(4) LinkBlock {
  std::uint8_t state;                   // 0 idle, up to 15
  std::uint8_t own_call[kAddressSize];  // first byte 0: the station address applies
  std::uint8_t partner_call[kAddressSize];
  std::uint8_t path[kPathSize];  // digipeaters in sending order, ended by 0
  std::uint8_t accept_port;
  std::uint8_t port;
  std::uint8_t vr;
  std::uint8_t vs;
  std::uint8_t va;
  std::uint8_t nr_sent;
  std::uint8_t retries;
  std::uint8_t max_retries;
  std::uint8_t maxframe;
  std::uint8_t version;       // 1 = AX.25 version 2, 0 = version 1
  std::uint8_t pending_s;     // 0 none, 1 RR, 5 RNR, 9 REJ
  std::uint8_t frmr_info[5];  // 3 bytes used modulo 8, 5 modulo 128
  std::uint8_t lflags;
  std::uint8_t modulus;  // sequence numbers count modulo this (driver/link/sequence.h)
  std::uint16_t srt_init;
  std::uint16_t rtt;
  std::uint16_t srt;
  std::uint16_t t1;
  std::uint16_t t2;
  std::uint16_t t3;
  std::uint16_t recv_count;
  std::uint16_t send_count;
  std::uint16_t i_field_max;  // longest I field sent: 256, or less when XID agreed on less
  std::uint16_t air_wait;     // ticks until the frame that started T1 is on the air
  std::uint16_t air_frame;    // the port's number of its last frame when T1 started (ACKMODE)
  std::uint8_t srej;          // 1: XID agreed on selective reject (modulo-128 links)
  std::uint8_t srej_asked;    // the N(S) this side last asked for with SREJ; 0xFF none
  std::uint16_t kept_count;   // I frames of this link on kept_queue
  // Ticks the partner's key-up may go on: new I frames of a modulo-128 link wait.
  std::uint16_t partner_keyed;
  std::uint8_t keyup_clear;     // 1: this station had nothing left on its way when it began
  std::uint8_t checkpoint;      // 1: frames were sent again in the partner's last key-up
  std::uint8_t resent_now[16];  // bit per N(S): sent again during the partner's key-up
  alignas(4) Queue recv_queue;  // arena references name 4-byte units
  Queue send_queue;
};
static_assert(sizeof(LinkBlock) % 4 == 0, "LinkBlocks follow each other on 4-byte units");
static_assert(offsetof(LinkBlock, recv_queue) % 4 == 0 && offsetof(LinkBlock, send_queue) % 4 == 0,
              "queue heads lie on 4-byte units");

// --- Globals owned here ----------------------------------------------------------------------
extern LinkBlock* link_table;  // channel_count LinkBlocks, in the arena
extern int link_count;         // channel_count
extern std::uint8_t active_links;
// The selected LinkBlock: the host interface selects its channel's block; the receive dispatch
// and the service pass select the block they are working on. Link operations never read it:
// each takes its block as a parameter.
extern LinkBlock* current_link;
// I frames that arrived after a gap on links with selective reject, kept until the gap is
// filled; each Message's `link` names its link and its `kind` holds its N(S).
extern Queue* kept_queue;

// Keeps the current selection across a pass that selects blocks of its own: whatever way the
// pass leaves, the selection is back as it found it.
struct LinkSelectionGuard {
  LinkBlock* const saved = current_link;
  LinkSelectionGuard() = default;
  ~LinkSelectionGuard() { current_link = saved; }
  LinkSelectionGuard(const LinkSelectionGuard&) = delete;
  LinkSelectionGuard& operator=(const LinkSelectionGuard&) = delete;
};

// Channel c (1 to link_count) is link_table[c - 1]; nullptr for 0 or a number above N.
LinkBlock* link_for_channel(int channel);
int channel_of(const LinkBlock* link);  // 1 to N
Ref link_ref(const LinkBlock* link);    // index + 1, the `link` field of a Message
LinkBlock* link_from_ref(Ref r);        // nullptr for 0

// Start-up: takes the table from the arena (before the pool is carved); false when it does not
// fit. link_table_start then sets every LinkBlock to its start-up state.
bool link_table_alloc(int channels);
void link_table_start();

// Operations on one LinkBlock.
// Takes the channel-0 defaults (own_call cleared, initial round-trip time, retries, version,
// modulo 8).
void link_reset_defaults(LinkBlock* link);
// Sequence numbers, flags and the pending response back to 0; the round-trip estimate starts
// again from srt_init.
void link_reset_sequence(LinkBlock* link);
// Frees the I frames kept for `link` (kept_queue).
void link_drop_kept(LinkBlock* link);
// Ends the connection locally: queues purged, counted off active_links, defaults back.
void link_clear(LinkBlock* link);
// T1 grows with the digipeaters of the path: srt = srt_init * (2 * digipeaters + 1).
void link_scale_t1(LinkBlock* link);
// Takes addresses, path (reversed) and port from the frame just parsed.
void link_adopt_frame(LinkBlock* link);
// Loads the tx_ header with the link's addresses, path and port.
void link_load_reply(const LinkBlock* link);

// The address this link answers to: own_call, or the station address when it is not set.
const std::uint8_t* link_own_address(const LinkBlock* link);
