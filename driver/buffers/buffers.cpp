// The arena, the Queue operations and the pool of free Buffers.
#include "driver/buffers/buffers.h"

#include <cstring>

#include "driver/buffers/buffers_links.h"

using buffers_detail::links;
using buffers_detail::links_of;

BufferPool buffer_pool{};
Queue* l2_input = nullptr;
Queue* discard_queue = nullptr;
Queue* monitor_queue = nullptr;
Message* rx_frame[kPortCount] = {};
Message* tx_frame[kPortCount] = {};
Queue* tx_queue[kPortCount] = {};
PortCounters port_counters[kPortCount] = {};

namespace buffers_detail {
Ref first_buffer = kNoRef;
}

namespace {

// A reference counts 4-byte units, so the arena can span at most 65536 units; unit 0 is never
// handed out, because the reference 0 means "none".
constexpr std::size_t kArenaLimit = std::size_t{65536} * 4;

unsigned char* arena_base = nullptr;
std::size_t arena_size = 0;  // usable bytes from arena_base
std::size_t arena_used = 0;  // bytes handed out from the front, unit 0 included

}  // namespace

bool arena_init(void* block, std::size_t bytes) {
  arena_base = nullptr;
  arena_size = arena_used = 0;
  buffer_pool = BufferPool{};
  l2_input = discard_queue = monitor_queue = nullptr;
  for (int p = 0; p < kPortCount; ++p) {
    rx_frame[p] = tx_frame[p] = nullptr;
    tx_queue[p] = nullptr;
    port_counters[p] = PortCounters{};
  }
  buffers_detail::first_buffer = kNoRef;
  if (block == nullptr || reinterpret_cast<std::uintptr_t>(block) % 4 != 0 || bytes < 8)
    return false;
  arena_base = static_cast<unsigned char*>(block);
  arena_size = (bytes < kArenaLimit ? bytes : kArenaLimit) & ~std::size_t{3};
  arena_used = 4;
  return true;
}

void* arena_take(std::size_t bytes) {
  std::size_t rounded = (bytes + 3) & ~std::size_t{3};
  if (arena_base == nullptr || rounded == 0 || rounded > arena_size - arena_used) return nullptr;
  void* p = arena_base + arena_used;
  arena_used += rounded;
  std::memset(p, 0, rounded);
  return p;
}

std::size_t arena_free_bytes() {
  return arena_base == nullptr ? 0 : arena_size - arena_used;
}

Queue* queue_new() {
  auto* q = static_cast<Queue*>(arena_take(sizeof(Queue)));
  if (q != nullptr) queue_init(q);
  return q;
}

void* ref_to_ptr(Ref r) {
  return r == kNoRef ? nullptr : arena_base + std::size_t{r} * 4;
}

Ref ptr_to_ref(const void* p) {
  if (p == nullptr) return kNoRef;
  return static_cast<Ref>((static_cast<const unsigned char*>(p) - arena_base) / 4);
}

std::uint16_t pool_carve(std::uint16_t count) {
  Queue* free_list = queue_new();
  l2_input = queue_new();
  discard_queue = queue_new();
  monitor_queue = queue_new();
  for (int p = 0; p < kPortCount; ++p) {
    tx_queue[p] = queue_new();
    rx_frame[p] = tx_frame[p] = nullptr;
  }
  buffer_pool.free_list = free_list;
  buffer_pool.free_count = 0;
  buffer_pool.buffer_count = 0;
  if (free_list == nullptr || tx_queue[kPortCount - 1] == nullptr) return 0;
  std::size_t fits = arena_free_bytes() / sizeof(Buffer);
  std::uint16_t carved = fits < count ? static_cast<std::uint16_t>(fits) : count;
  auto* block = static_cast<Buffer*>(arena_take(std::size_t{carved} * sizeof(Buffer)));
  if (block == nullptr) return 0;
  buffers_detail::first_buffer = ptr_to_ref(block);
  for (std::uint16_t i = 0; i < carved; ++i) buffer_put(block + i);
  buffer_pool.buffer_count = carved;
  return carved;
}

void queue_init(Queue* q) {
  q->first = q->last = ptr_to_ref(q);
}

bool queue_empty(const Queue* q) {
  return q->first == ptr_to_ref(q);
}

Message* queue_first(const Queue* q) {
  IrqGuard guard;
  return queue_empty(q) ? nullptr : static_cast<Message*>(ref_to_ptr(q->first));
}

Message* queue_next(const Queue* q, const Message* m) {
  IrqGuard guard;
  if (m->next == ptr_to_ref(q) || m->next == kNoRef) return nullptr;
  return static_cast<Message*>(ref_to_ptr(m->next));
}

// An element on no Queue has both link words 0: unlinking it again changes nothing.
void* queue_unlink(void* e) {
  IrqGuard guard;
  Ref* self = links(e);
  if (self[0] != kNoRef) {
    links_of(self[1])[0] = self[0];
    links_of(self[0])[1] = self[1];
    self[0] = self[1] = kNoRef;
  }
  return e;
}

void* queue_insert_after(void* pos, void* e) {
  IrqGuard guard;
  Ref* at = links(pos);
  Ref* self = links(e);
  Ref er = ptr_to_ref(e);
  self[1] = ptr_to_ref(pos);
  self[0] = at[0];
  links_of(at[0])[1] = er;
  at[0] = er;
  return e;
}

void queue_append(Queue* q, void* e) {
  IrqGuard guard;
  queue_insert_after(ref_to_ptr(q->last), e);
}

Buffer* buffer_get() {
  IrqGuard guard;
  Queue* free_list = buffer_pool.free_list;
  if (free_list == nullptr || buffer_pool.free_count == 0 || queue_empty(free_list)) return nullptr;
  auto* b = static_cast<Buffer*>(queue_unlink(ref_to_ptr(free_list->first)));
  --buffer_pool.free_count;
  return b;
}

// The Buffer goes back as an empty Message with its other header fields cleared, so a taker
// that forgets one of them finds 0 rather than a previous frame's value. A Buffer still on some
// Queue is taken off it first, so that Queue stays whole.
void buffer_put(Buffer* b) {
  if (b == nullptr) return;
  IrqGuard guard;
  queue_unlink(b);
  std::memset(b->payload, 0, sizeof b->payload);
  queue_init(&b->chain);
  queue_append(buffer_pool.free_list, b);
  ++buffer_pool.free_count;
}

void message_free(Message* m) {
  if (m == nullptr) return;
  for (;;) {
    Buffer* d;
    {
      IrqGuard guard;
      if (queue_empty(&m->chain)) break;
      d = static_cast<Buffer*>(ref_to_ptr(m->chain.first));
    }
    buffer_put(d);  // unlinks it from the chain
  }
  buffer_put(m);
}

void queue_purge(Queue* q) {
  for (;;) {
    Message* m;
    {
      IrqGuard guard;
      if (queue_empty(q)) return;
      m = static_cast<Message*>(queue_unlink(ref_to_ptr(q->first)));
    }
    message_free(m);
  }
}

std::uint16_t queue_count(const Queue* q) {
  IrqGuard guard;
  std::uint16_t n = 0;
  for (Ref r = q->first; r != ptr_to_ref(q); r = links_of(r)[0]) ++n;
  return n;
}
