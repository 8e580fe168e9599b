// The driver's memory: one block carved at start-up into 36-byte Buffers, chained into
// Messages and kept on circular doubly linked Queues. Nothing is allocated after start-up.
//
// References are 16-bit: a reference r names the 4-byte unit r of the driver arena, so every
// Buffer, every Queue head and every LinkBlock lives in that arena (at most 256 KiB). The
// reference 0 is "none". A Queue head is laid out like the first two words of a Buffer, so
// the list code treats heads and elements alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/irq.h"

using Ref = std::uint16_t;
constexpr Ref kNoRef = 0;

// A Queue head, or the two link words at the start of any element.
struct Queue {
  Ref first;  // for an element: next
  Ref last;   // for an element: prev
};

// A Buffer in either role. In data role the 32 payload bytes follow the link words; in header
// role (the first Buffer of a Message) the fields below them are used and there is no payload.
struct Buffer {
  Ref next;
  Ref prev;
  union {
    std::uint8_t payload[32];
    struct {
      Queue chain;             // the data Buffers
      Ref cursor;              // data Buffer of the next byte; the offset in it is length % 32
                               // while writing and position % 32 while reading
      std::uint16_t length;    // payload bytes
      std::uint16_t position;  // payload bytes already read
      Ref link;                // LinkBlock the frame belongs to: index + 1, 0 = none
      std::uint8_t kind;       // 2 for every AX.25 frame; host-side kinds of the host interface
      std::uint8_t flags;      // transmit flags, 4 for a received frame, or the PID of host data
      std::uint8_t port;       // radio port 0 to 7
    };
  };
};
static_assert(sizeof(Buffer) == 36, "a Buffer is exactly 36 bytes");

// A Message is a Buffer in header role.
using Message = Buffer;

constexpr int kPortCount = 8;

struct BufferPool {
  Queue* free_list;
  std::uint16_t free_count;
  std::uint16_t buffer_count;
};

// --- The arena ------------------------------------------------------------------------------
// Start-up hands the driver's data memory to arena_init; queue heads and the LinkBlock table
// are taken from its front with arena_take, the Buffers from the rest with pool_carve.
bool arena_init(void* block, std::size_t bytes);
void* arena_take(std::size_t bytes);  // 4-byte aligned, zeroed; nullptr when it does not fit
std::size_t arena_free_bytes();       // what is left for the Buffers
Queue* queue_new();                   // an empty Queue head in the arena (start-up only)
void* ref_to_ptr(Ref r);
Ref ptr_to_ref(const void* p);

// --- Globals owned here ----------------------------------------------------------------------
extern BufferPool buffer_pool;
extern Queue* l2_input;       // frames for the link layer: received, and finished transmissions
extern Queue* discard_queue;  // aborted receive frames, freed by the next link-layer pass
extern Queue* monitor_queue;  // copies of frames for the monitor
extern Message* rx_frame[kPortCount];
extern Message* tx_frame[kPortCount];
extern Queue* tx_queue[kPortCount];
// The six per-port counters shown by @ST; 16-bit, wrapping, 0 at start-up.
struct PortCounters {
  std::uint16_t frames_handed;    // frame_send, every frame, before the free-count test
  std::uint16_t i_sent;           // I frames built by send_burst or poll_with_i
  std::uint16_t i_acked;          // frames newly acknowledged in check_nr
  std::uint16_t frames_received;  // frames completed into l2_input by port_rx_byte
  std::uint16_t i_received;       // check_ns entered for an I frame on a link
  std::uint16_t i_in_sequence;    // check_ns accepted an in-sequence I frame
};
extern PortCounters port_counters[kPortCount];

// Creates the driver-wide queues and carves `count` Buffers from the rest of the arena;
// returns the number carved.
std::uint16_t pool_carve(std::uint16_t count);

// --- Queue and pool operations ---------------------------------------------------------------
void queue_init(Queue* q);
bool queue_empty(const Queue* q);
Message* queue_first(const Queue* q);                   // nullptr when empty
Message* queue_next(const Queue* q, const Message* m);  // nullptr after the last
void* queue_unlink(void* e);
void* queue_insert_after(void* pos, void* e);
void queue_append(Queue* q, void* e);  // queue_insert_after(q's last element or q, e)
// nullptr when the pool is empty (the callers that can meet that abort what they build).
Buffer* buffer_get();
// buffer_put takes a Buffer whose next word is not 0 off its Queue first (an element on no
// Queue has both link words 0), so a forgotten unlink cannot tear a Queue.
void buffer_put(Buffer* b);
void message_free(Message* m);
void queue_purge(Queue* q);
std::uint16_t queue_count(const Queue* q);

// --- Byte operations ---------------------------------------------------------------------------
// message_put returns false when no Buffer could be had (the byte is lost).
bool message_put(Message* m, std::uint8_t byte);
std::uint8_t message_get(Message* m);
void message_rewind(Message* m);
Message* message_copy(Message* m);  // nullptr when the pool ran dry (nothing leaks)
// Returns 1 when src was split (the rest follows src in its Queue), 0 when it fitted, -1 when
// the pool ran dry or src needs splitting but is on no Queue (dst and src then unchanged).
// The surplus data Buffers of the cut src go back to the pool at once.
int message_append_split(Message* dst, Message* src, std::uint16_t limit);
bool message_remaining(const Message* m);  // position < length

// --- Port-side interface -----------------------------------------------------------------------
// The upper byte holds the port number (bits 0 to 6) and bit 7 marks a control call; the lower
// byte is a data byte or a control code.
constexpr std::uint16_t kPortControl = 0x8000;
inline std::uint16_t port_call(int port, std::uint8_t value, bool control = false) {
  return static_cast<std::uint16_t>((port << 8) | value | (control ? kPortControl : 0));
}
// Data calls return 1 when the frame must be aborted: longer than 330 bytes, or the pool ran
// dry (the frame then is on discard_queue already and the next data call starts a new one).
int port_rx_byte(std::uint16_t call);
std::uint16_t port_tx_byte(std::uint16_t call);

// --- Consistency check (for tests and diagnostics) -------------------------------------------
// Checks the pool: the free list is well formed and as long as the free count, and every Queue
// and Message reachable from the globals above (l2_input, discard_queue, monitor_queue, the
// tx_queues, rx_frame and tx_frame) is well formed, with no Buffer reachable twice or both free
// and in use. On failure returns false and, when why is given, says what is wrong.
bool pool_check(std::string* why = nullptr);
// The same check for a Queue of Messages of some other layer (a send_queue, a host_queue).
bool queue_check(const Queue* q, std::string* why = nullptr);
