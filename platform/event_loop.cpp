#include "platform/event_loop.h"

#include <sys/epoll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One slot per watched descriptor or timer. The epoll event of a descriptor carries its slot's
// index and generation, so an event still pending for a descriptor that a handler earlier in
// the same batch removed is recognised and dropped, even when the slot was reused. Timers have
// no descriptor of their own: the loop sleeps in epoll until the next one is due, so a timer
// costs one wake-up per period and no system call beyond it, or fewer when its idle function
// lets the loop sleep across periods.
constexpr int kMaxSlots = 64;

struct LoopSlot {
  bool used = false;
  int fd = -1;
  bool is_timer = false;
  LoopFileHandler file_handler = nullptr;
  LoopTimerHandler timer_handler = nullptr;
  void* data = nullptr;
  std::uint32_t generation = 0;
  std::uint64_t period_ns = 0;
  std::uint64_t due_ns = 0;  // monotonic time of the next expiration
  LoopTimerIdle idle = nullptr;
  void* idle_data = nullptr;
};

int epoll_fd = -1;
bool stop_requested = false;
bool have_pwait2 = true;  // epoll_pwait2 (nanosecond timeouts) answers on this kernel
LoopSlot slots[kMaxSlots];

std::uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

LoopSlot* free_slot() {
  for (LoopSlot& s : slots)
    if (!s.used) return &s;
  return nullptr;
}

// Empties a slot; the next use gets a new generation.
void clear_slot(LoopSlot* s) {
  std::uint32_t next = s->generation + 1;
  *s = LoopSlot{};
  s->generation = next;
}

LoopSlot* slot_for_fd(int fd) {
  for (LoopSlot& s : slots)
    if (s.used && s.fd == fd && !s.is_timer) return &s;
  return nullptr;
}

bool is_timer_id(int id) {
  return id >= 0 && id < kMaxSlots && slots[id].used && slots[id].is_timer;
}

std::uint32_t epoll_bits(int events) {
  std::uint32_t bits = 0;
  if (events & kLoopReadable) bits |= EPOLLIN;
  if (events & kLoopWritable) bits |= EPOLLOUT;
  return bits;
}

bool watch(LoopSlot* s, int op, std::uint32_t bits) {
  epoll_event ev{};
  ev.events = bits;
  ev.data.u64 =
      (static_cast<std::uint64_t>(s->generation) << 32) | static_cast<std::uint64_t>(s - slots);
  return epoll_ctl(epoll_fd, op, s->fd, &ev) == 0;
}

void run_file_slot(LoopSlot* s, std::uint32_t bits) {
  int events = 0;
  // A hang-up or an error is reported as readable: the handler's read then finds out.
  if (bits & (EPOLLIN | EPOLLHUP | EPOLLERR)) events |= kLoopReadable;
  if (bits & EPOLLOUT) events |= kLoopWritable;
  if (bits & (EPOLLHUP | EPOLLERR)) events |= kLoopHangup;
  s->file_handler(s->fd, events, s->data);
}

// Runs every timer that is due, each once with the number of its periods that have passed
// (also those an idle function let pass: a wake-up for anything serves them first).
void run_due_timers() {
  std::uint64_t now = now_ns();
  for (int i = 0; i < kMaxSlots && !stop_requested; ++i) {
    LoopSlot* s = &slots[i];
    if (!s->used || !s->is_timer || s->due_ns > now) continue;
    std::uint64_t expirations = (now - s->due_ns) / s->period_ns + 1;
    s->due_ns += expirations * s->period_ns;
    s->timer_handler(expirations, s->data);
  }
}

// When the loop must wake for a timer: at its next expiration, or as many periods later as
// its idle function allows now.
std::uint64_t wake_ns(const LoopSlot& s) {
  if (s.idle == nullptr) return s.due_ns;
  std::uint64_t periods = s.idle(s.idle_data);
  constexpr std::uint64_t kFarNs = 3600ull * 1000000000u;  // an hour: no overflow below
  if (periods > kFarNs / s.period_ns) periods = kFarNs / s.period_ns;
  return s.due_ns + periods * s.period_ns;
}

// Nanoseconds until the loop must wake for a timer (0: now), or -1 when there is none.
std::int64_t next_timeout_ns() {
  std::uint64_t now = now_ns();
  std::int64_t best = -1;
  for (const LoopSlot& s : slots) {
    if (!s.used || !s.is_timer) continue;
    std::uint64_t wake = wake_ns(s);
    std::int64_t left = wake > now ? static_cast<std::int64_t>(wake - now) : 0;
    if (best < 0 || left < best) best = left;
  }
  return best;
}

// How late the kernel may wake the loop, so that it can join the wake-up with others the
// machine has anyway: 1/32 of the shortest timer period, at least the kernel's usual 50 us and
// at most 2 ms. The BIOS tick (55 ms) so wakes within 1.7 ms of its time, and a timer due
// every millisecond within 50 us; neither drifts, since each expiration is counted from its
// due time.
void set_slack() {
  static std::uint64_t slack_set = 0;
  std::uint64_t shortest = 0;
  for (const LoopSlot& s : slots)
    if (s.used && s.is_timer && (shortest == 0 || s.period_ns < shortest)) shortest = s.period_ns;
  std::uint64_t slack = shortest / 32;
  if (slack < 50000) slack = 50000;
  if (slack > 2000000) slack = 2000000;
  if (slack == slack_set) return;
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
  slack_set = slack;
}

int wait_events(epoll_event* events, int size, std::int64_t timeout_ns) {
  set_slack();
  if (have_pwait2) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
    t.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
    int n = epoll_pwait2(epoll_fd, events, size, timeout_ns < 0 ? nullptr : &t, nullptr);
    if (n >= 0 || errno != ENOSYS) return n;
    have_pwait2 = false;
  }
  // Milliseconds, rounded up: a timer is never run early, at most a millisecond late.
  int ms = timeout_ns < 0 ? -1 : static_cast<int>((timeout_ns + 999999) / 1000000);
  return epoll_wait(epoll_fd, events, size, ms);
}

}  // namespace

bool loop_init() {
  for (LoopSlot& s : slots) clear_slot(&s);
  if (epoll_fd >= 0) close(epoll_fd);
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  stop_requested = false;
  return epoll_fd >= 0;
}

bool loop_add_fd(int fd, int events, LoopFileHandler handler, void* data) {
  if (epoll_fd < 0 || fd < 0 || handler == nullptr || slot_for_fd(fd) != nullptr) return false;
  LoopSlot* s = free_slot();
  if (s == nullptr) return false;
  s->used = true;
  s->fd = fd;
  s->file_handler = handler;
  s->data = data;
  if (!watch(s, EPOLL_CTL_ADD, epoll_bits(events))) {
    clear_slot(s);
    return false;
  }
  return true;
}

bool loop_modify_fd(int fd, int events) {
  LoopSlot* s = slot_for_fd(fd);
  return s != nullptr && watch(s, EPOLL_CTL_MOD, epoll_bits(events));
}

void loop_remove_fd(int fd) {
  LoopSlot* s = slot_for_fd(fd);
  if (s == nullptr) return;
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  clear_slot(s);
}

int loop_add_timer(std::uint64_t period_ns, LoopTimerHandler handler, void* data) {
  if (epoll_fd < 0 || period_ns == 0 || handler == nullptr) return -1;
  LoopSlot* s = free_slot();
  if (s == nullptr) return -1;
  s->used = true;
  s->is_timer = true;
  s->timer_handler = handler;
  s->data = data;
  s->period_ns = period_ns;
  s->due_ns = now_ns() + period_ns;
  return static_cast<int>(s - slots);
}

bool loop_set_timer_period(int id, std::uint64_t period_ns) {
  if (!is_timer_id(id) || period_ns == 0) return false;
  slots[id].period_ns = period_ns;
  slots[id].due_ns = now_ns() + period_ns;
  return true;
}

bool loop_set_timer_idle(int id, LoopTimerIdle idle, void* data) {
  if (!is_timer_id(id)) return false;
  slots[id].idle = idle;
  slots[id].idle_data = data;
  return true;
}

void loop_remove_timer(int id) {
  if (is_timer_id(id)) clear_slot(&slots[id]);
}

std::uint64_t loop_now_ns() {
  return now_ns();
}

bool loop_run() {
  stop_requested = false;
  epoll_event events[16];
  while (!stop_requested) {
    int n = wait_events(events, 16, next_timeout_ns());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Time first: periods that passed while the loop slept (across several, when idle allowed
    // it) are run before the events that came after them.
    if (n > 0) run_due_timers();
    for (int i = 0; i < n && !stop_requested; ++i) {
      LoopSlot* s = &slots[events[i].data.u64 & 0xFFFFFFFFu];
      if (!s->used || s->is_timer || s->generation != events[i].data.u64 >> 32) continue;
      run_file_slot(s, events[i].events);
    }
    run_due_timers();
  }
  return true;
}

void loop_stop() {
  stop_requested = true;
}
