// Sequence arithmetic of a link: V(S), V(R), V(A), N(S) and N(R) count modulo the link's
// modulus, a power of two (8, or 128 on an extended link).
#pragma once

#include <cstdint>

#include "driver/link/link_block.h"

// How far `to` lies ahead of `from`: 0 to modulus - 1.
inline int seq_distance(const LinkBlock* link, int from, int to) {
  return (to - from) & (link->modulus - 1);
}

// The sequence number after `n`.
inline std::uint8_t seq_next(const LinkBlock* link, int n) {
  return static_cast<std::uint8_t>(seq_distance(link, 0, n + 1));
}

// I frames sent and not yet acknowledged: from va up to vs.
inline int seq_outstanding(const LinkBlock* link) {
  return seq_distance(link, link->va, link->vs);
}

// The frames an N(R) acknowledges: those from va up to N(R).
inline int frames_acked(const LinkBlock* link, int nr) {
  return seq_distance(link, link->va, nr);
}

// The information field of an FRMR on this link: the rejected control field, V(S) and V(R)
// with the C/R bit, and the reason; 3 bytes modulo 8, 5 modulo 128.
inline int frmr_info_length(const LinkBlock* link) {
  return link->modulus == kModulo128 ? 5 : 3;
}

// A valid N(R) lies from va to vs, both included: it acknowledges no frame that was not sent.
inline bool nr_in_window(const LinkBlock* link, int nr) {
  return frames_acked(link, nr) <= seq_outstanding(link);
}
