#include "platform/event_loop.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One slot per watched descriptor or timer; a timer owns its timerfd. The epoll event carries
// the slot's index and generation, so an event still pending for a descriptor that a handler
// earlier in the same batch removed is recognised and dropped, even when the slot was reused.
constexpr int kMaxSlots = 64;

struct LoopSlot {
  int fd = -1;
  bool is_timer = false;
  LoopFileHandler file_handler = nullptr;
  LoopTimerHandler timer_handler = nullptr;
  void* data = nullptr;
  std::uint32_t generation = 0;
};

int epoll_fd = -1;
bool stop_requested = false;
LoopSlot slots[kMaxSlots];

LoopSlot* free_slot() {
  for (LoopSlot& s : slots)
    if (s.fd < 0) return &s;
  return nullptr;
}

// Empties a slot; the next use gets a new generation.
void clear_slot(LoopSlot* s) {
  std::uint32_t next = s->generation + 1;
  *s = LoopSlot{};
  s->generation = next;
}

void fill_slot(LoopSlot* s, int fd, bool is_timer, LoopFileHandler file_handler,
               LoopTimerHandler timer_handler, void* data) {
  s->fd = fd;
  s->is_timer = is_timer;
  s->file_handler = file_handler;
  s->timer_handler = timer_handler;
  s->data = data;
}

LoopSlot* slot_for_fd(int fd) {
  for (LoopSlot& s : slots)
    if (s.fd == fd && !s.is_timer) return &s;
  return nullptr;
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

timespec to_timespec(std::uint64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000u);
  t.tv_nsec = static_cast<long>(ns % 1000000000u);
  return t;
}

bool arm(int fd, std::uint64_t period_ns) {
  itimerspec spec{};
  spec.it_interval = to_timespec(period_ns);
  spec.it_value = spec.it_interval;
  return timerfd_settime(fd, 0, &spec, nullptr) == 0;
}

void run_slot(LoopSlot* s, std::uint32_t bits) {
  if (s->is_timer) {
    std::uint64_t expirations = 0;
    if (read(s->fd, &expirations, sizeof expirations) != sizeof expirations || expirations == 0)
      return;
    s->timer_handler(expirations, s->data);
    return;
  }
  int events = 0;
  // A hang-up or an error is reported as readable: the handler's read then finds out.
  if (bits & (EPOLLIN | EPOLLHUP | EPOLLERR)) events |= kLoopReadable;
  if (bits & EPOLLOUT) events |= kLoopWritable;
  if (bits & (EPOLLHUP | EPOLLERR)) events |= kLoopHangup;
  s->file_handler(s->fd, events, s->data);
}

}  // namespace

bool loop_init() {
  for (LoopSlot& s : slots) {
    if (s.fd >= 0 && s.is_timer) close(s.fd);
    clear_slot(&s);
  }
  if (epoll_fd >= 0) close(epoll_fd);
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  stop_requested = false;
  return epoll_fd >= 0;
}

bool loop_add_fd(int fd, int events, LoopFileHandler handler, void* data) {
  if (epoll_fd < 0 || fd < 0 || handler == nullptr || slot_for_fd(fd) != nullptr) return false;
  LoopSlot* s = free_slot();
  if (s == nullptr) return false;
  fill_slot(s, fd, false, handler, nullptr, data);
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
  int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return -1;
  fill_slot(s, fd, true, nullptr, handler, data);
  if (!arm(fd, period_ns) || !watch(s, EPOLL_CTL_ADD, EPOLLIN)) {
    close(fd);
    clear_slot(s);
    return -1;
  }
  return static_cast<int>(s - slots);
}

bool loop_set_timer_period(int id, std::uint64_t period_ns) {
  if (id < 0 || id >= kMaxSlots || slots[id].fd < 0 || !slots[id].is_timer || period_ns == 0)
    return false;
  return arm(slots[id].fd, period_ns);
}

void loop_remove_timer(int id) {
  if (id < 0 || id >= kMaxSlots || slots[id].fd < 0 || !slots[id].is_timer) return;
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, slots[id].fd, nullptr);
  close(slots[id].fd);
  clear_slot(&slots[id]);
}

bool loop_run() {
  stop_requested = false;
  epoll_event events[16];
  while (!stop_requested) {
    int n = epoll_wait(epoll_fd, events, 16, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < n && !stop_requested; ++i) {
      LoopSlot* s = &slots[events[i].data.u64 & 0xFFFFFFFFu];
      if (s->fd < 0 || s->generation != events[i].data.u64 >> 32) continue;
      run_slot(s, events[i].events);
    }
  }
  return true;
}

void loop_stop() {
  stop_requested = true;
}
