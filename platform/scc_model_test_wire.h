// A radio channel in memory for the SCC model's tests: every transmitter's changes with their
// instants, heard without delay; one keyed transmitter is heard, none leaves the level as it
// was, two or more give noise.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/scc_model.h"

struct TestWireChange {
  std::uint64_t t;
  bool keyed;
  bool level;
};

struct TestWire;

struct TestWireEnd {
  TestWire* wire;
  int id;
  bool heard;
};

struct TestWire {
  std::vector<std::vector<TestWireChange>> history;
  std::vector<TestWireEnd> ends;
  std::uint32_t noise = 1;
  bool loss = false;  // while set, nothing sent is heard
};

inline void test_wire_init(TestWire* w, int ends) {
  w->history.assign(ends, {});
  w->ends.assign(ends, TestWireEnd{w, 0, false});
  for (int i = 0; i < ends; ++i) w->ends[i].id = i;
}

inline void test_wire_transmit(void* ctx, std::uint64_t t, bool keyed, bool level) {
  auto* end = static_cast<TestWireEnd*>(ctx);
  if (end->wire->loss) keyed = false;
  end->wire->history[end->id].push_back({t, keyed, level});
}

inline bool test_wire_hear(void* ctx, std::uint64_t t) {
  auto* end = static_cast<TestWireEnd*>(ctx);
  TestWire* w = end->wire;
  int keyed = 0;
  bool level = false;
  for (int i = 0; i < static_cast<int>(w->history.size()); ++i) {
    if (i == end->id) continue;
    const auto& h = w->history[i];
    for (auto it = h.rbegin(); it != h.rend(); ++it) {
      if (it->t > t) continue;
      if (it->keyed) {
        ++keyed;
        level = it->level;
      }
      break;
    }
  }
  if (keyed == 1) end->heard = level;
  if (keyed > 1) {
    w->noise = w->noise * 1103515245 + 12345;
    end->heard = ((w->noise >> 16) & 1) != 0;
  }
  return end->heard;
}

inline SccLine test_wire_line(TestWire* w, int id) {
  return SccLine{test_wire_transmit, test_wire_hear, &w->ends[id]};
}
