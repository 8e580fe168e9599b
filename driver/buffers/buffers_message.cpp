// Byte operations on Messages. A Message is worked on by one context at a time, so nothing
// here masks interrupts except through the Queue and pool operations it calls.
//
// The chain of a Message always holds exactly the data Buffers its length needs, so writing
// goes to the chain's last Buffer; `cursor` is the data Buffer of the next byte to read (and,
// while the Message is being written, the one being filled).
#include "driver/buffers/buffers.h"
#include "driver/buffers/buffers_links.h"

using buffers_detail::data_buffers_for;

namespace {

Buffer* buffer_at(Ref r) {
  return static_cast<Buffer*>(ref_to_ptr(r));
}

}  // namespace

namespace buffers_detail {

void message_truncate(Message* m, std::uint16_t new_length) {
  if (new_length >= m->length) return;
  std::uint16_t keep = data_buffers_for(new_length);
  std::uint16_t have = data_buffers_for(m->length);
  for (; have > keep; --have) buffer_put(buffer_at(m->chain.last));
  m->length = new_length;
  if (m->position > new_length) m->position = new_length;
  if (m->position == 0) m->cursor = m->chain.first;
}

}  // namespace buffers_detail

bool message_put(Message* m, std::uint8_t byte) {
  if (m->length == 0xFFFF) return false;
  std::uint16_t offset = m->length % 32;
  if (offset == 0) {
    Buffer* b = buffer_get();
    if (b == nullptr) return false;
    queue_append(&m->chain, b);
  }
  Buffer* last = buffer_at(m->chain.last);
  last->payload[offset] = byte;
  if (m->position == 0) m->cursor = ptr_to_ref(last);
  ++m->length;
  return true;
}

std::uint8_t message_get(Message* m) {
  if (m->position >= m->length) return 0;  // callers test message_remaining first
  std::uint16_t offset = m->position % 32;
  if (m->position == 0)
    m->cursor = m->chain.first;
  else if (offset == 0)
    m->cursor = buffer_at(m->cursor)->next;
  ++m->position;
  return buffer_at(m->cursor)->payload[offset];
}

void message_rewind(Message* m) {
  m->position = 0;
  m->cursor = m->chain.first;
}

bool message_remaining(const Message* m) {
  return m->position < m->length;
}

Message* message_copy(Message* m) {
  Ref saved_cursor = m->cursor;
  std::uint16_t saved_position = m->position;
  Message* copy = buffer_get();
  if (copy != nullptr) {
    message_rewind(m);
    while (message_remaining(m)) {
      if (!message_put(copy, message_get(m))) {
        message_free(copy);
        copy = nullptr;
        break;
      }
    }
    if (copy != nullptr) copy->port = m->port;
  }
  m->cursor = saved_cursor;
  m->position = saved_position;
  return copy;
}

int message_append_split(Message* dst, Message* src, std::uint16_t limit) {
  Ref saved_cursor = src->cursor;
  std::uint16_t saved_position = src->position;
  std::uint16_t dst_length = dst->length;
  std::uint32_t available = src->length - src->position;
  bool split = available > limit;
  // The rest can only be placed behind src in its Queue.
  if (split && src->next == kNoRef) return -1;

  Message* rest = nullptr;
  bool ok = true;
  for (std::uint16_t n = 0; ok && n < limit && message_remaining(src); ++n)
    ok = message_put(dst, message_get(src));
  if (ok && split) {
    rest = buffer_get();
    ok = rest != nullptr;
    while (ok && message_remaining(src)) ok = message_put(rest, message_get(src));
  }
  if (!ok) {
    message_free(rest);
    buffers_detail::message_truncate(dst, dst_length);
    src->cursor = saved_cursor;
    src->position = saved_position;
    return -1;
  }
  if (split) {
    message_rewind(rest);
    rest->flags = src->flags;
    queue_insert_after(src, rest);
    buffers_detail::message_truncate(src, static_cast<std::uint16_t>(saved_position + limit));
  }
  src->cursor = saved_cursor;
  src->position = saved_position;
  return split ? 1 : 0;
}
