// Helpers shared by the buffer files: the two link words of an element or a Queue head, the
// arena's bounds, and the work on a Message's chain that several operations need.
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"

namespace buffers_detail {

// Every element and every Queue head starts with two references: next (first) and prev (last).
inline Ref* links(void* e) {
  return static_cast<Ref*>(e);
}
inline const Ref* links(const void* e) {
  return static_cast<const Ref*>(e);
}
inline Ref* links_of(Ref r) {
  return links(ref_to_ptr(r));
}

// Where pool_carve put the Buffers: Buffer i has the reference first_buffer + 9 * i.
extern Ref first_buffer;
constexpr Ref kBufferUnits = sizeof(Buffer) / 4;

// Number of data Buffers a Message of `length` payload bytes holds.
inline std::uint16_t data_buffers_for(std::uint32_t length) {
  return static_cast<std::uint16_t>((length + 31) / 32);
}

// Cuts m to new_length bytes (not more than its length) and returns the data Buffers behind
// the new end to the pool, so the chain always holds exactly the Buffers its bytes need.
void message_truncate(Message* m, std::uint16_t new_length);

}  // namespace buffers_detail
