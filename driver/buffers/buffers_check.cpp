// The consistency check of the pool and its Queues, for tests and diagnostics: it walks every
// list it can reach and reports the first thing that is not as the list code leaves it.
#include <string>
#include <vector>

#include "driver/buffers/buffers.h"
#include "driver/buffers/buffers_links.h"

using buffers_detail::data_buffers_for;
using buffers_detail::first_buffer;
using buffers_detail::kBufferUnits;
using buffers_detail::links_of;

namespace {

struct Walk {
  std::vector<bool> seen;  // one mark per Buffer
  std::string problem;

  bool fail(std::string text) {
    if (problem.empty()) problem = std::move(text);
    return false;
  }
};

// The index of the Buffer that r names, or -1 when r names no Buffer of the pool.
long buffer_index(Ref r) {
  if (first_buffer == kNoRef || r < first_buffer) return -1;
  long offset = r - first_buffer;
  if (offset % kBufferUnits != 0 || offset / kBufferUnits >= buffer_pool.buffer_count) return -1;
  return offset / kBufferUnits;
}

bool mark(Walk& w, Ref r, const std::string& where) {
  long i = buffer_index(r);
  if (i < 0) return w.fail(where + ": reference " + std::to_string(r) + " is no Buffer");
  if (w.seen[i]) return w.fail(where + ": Buffer " + std::to_string(i) + " is reachable twice");
  w.seen[i] = true;
  return true;
}

// Walks the circular list at head, calling each(element reference) for every element.
template <class Each>
bool walk_list(Walk& w, const void* head, const std::string& name, std::uint32_t* count,
               Each each) {
  Ref h = ptr_to_ref(head);
  Ref prev = h;
  std::uint32_t n = 0;
  for (Ref r = links_of(h)[0]; r != h; r = links_of(r)[0]) {
    if (!mark(w, r, name)) return false;
    if (links_of(r)[1] != prev)
      return w.fail(name + ": element " + std::to_string(n) +
                    " does not link back to its predecessor");
    if (!each(r)) return false;
    prev = r;
    ++n;
  }
  if (links_of(h)[1] != prev) return w.fail(name + ": the head's last is not the last element");
  if (count != nullptr) *count = n;
  return true;
}

bool check_message(Walk& w, const Message* m, const std::string& name) {
  if (m->position > m->length) return w.fail(name + ": position beyond length");
  std::uint32_t buffers = 0;
  if (!walk_list(w, &m->chain, name + " chain", &buffers, [](Ref) { return true; })) return false;
  if (buffers != data_buffers_for(m->length))
    return w.fail(name + ": " + std::to_string(m->length) + " bytes in " + std::to_string(buffers) +
                  " data Buffers");
  return true;
}

bool check_queue(Walk& w, const Queue* q, const std::string& name) {
  if (q == nullptr) return w.fail(name + ": no such Queue");
  std::uint32_t n = 0;
  return walk_list(w, q, name, nullptr, [&](Ref r) {
    return check_message(w, static_cast<const Message*>(ref_to_ptr(r)),
                         name + " message " + std::to_string(n++));
  });
}

bool report(const Walk& w, bool ok, std::string* why) {
  if (!ok && why != nullptr) *why = w.problem;
  return ok;
}

}  // namespace

bool queue_check(const Queue* q, std::string* why) {
  Walk w;
  w.seen.assign(buffer_pool.buffer_count, false);
  return report(w, check_queue(w, q, "queue"), why);
}

bool pool_check(std::string* why) {
  Walk w;
  w.seen.assign(buffer_pool.buffer_count, false);
  if (buffer_pool.free_list == nullptr) {
    w.fail("the pool is not carved");
    return report(w, false, why);
  }
  std::uint32_t free_length = 0;
  bool ok =
      walk_list(w, buffer_pool.free_list, "free list", &free_length, [](Ref) { return true; });
  if (ok && free_length != buffer_pool.free_count)
    ok = w.fail("free count " + std::to_string(buffer_pool.free_count) + " but " +
                std::to_string(free_length) + " Buffers on the free list");
  ok = ok && check_queue(w, l2_input, "l2_input") &&
       check_queue(w, discard_queue, "discard_queue") &&
       check_queue(w, monitor_queue, "monitor_queue");
  for (int p = 0; ok && p < kPortCount; ++p) {
    std::string port = " of port " + std::to_string(p);
    ok = check_queue(w, tx_queue[p], "tx_queue" + port);
    for (Message* m : {rx_frame[p], tx_frame[p]}) {
      if (!ok || m == nullptr) continue;
      std::string name = (m == rx_frame[p] ? "rx_frame" : "tx_frame") + port;
      if (m->next != kNoRef) ok = w.fail(name + " is still on a Queue");
      ok = ok && mark(w, ptr_to_ref(m), name) && check_message(w, m, name);
    }
  }
  return report(w, ok, why);
}
