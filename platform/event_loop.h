// The resident driver's one event loop: file events and timer events registered through a
// small interface, every handler short and run to its end before the next (epoll underneath;
// the loop sleeps in it until the next timer is due). Port drivers, the host interfaces and
// the clocks all hang on it.
#pragma once

#include <cstdint>

constexpr int kLoopReadable = 1;
constexpr int kLoopWritable = 2;
// Reported (never asked for): the other end hung up or the descriptor has an error; it comes
// with kLoopReadable, so that a handler's read finds out too.
constexpr int kLoopHangup = 4;

using LoopFileHandler = void (*)(int fd, int events, void* data);
// `expirations` is how many periods passed since the handler last ran (at least 1).
using LoopTimerHandler = void (*)(std::uint64_t expirations, void* data);
// How many of a timer's periods may pass before the loop must wake for it (0: wake on time).
// Asked before every sleep, so that an answer holds only as long as nothing happens.
using LoopTimerIdle = std::uint64_t (*)(void* data);

bool loop_init();
// Watches fd for the given events (kLoopReadable | kLoopWritable); false on failure.
bool loop_add_fd(int fd, int events, LoopFileHandler handler, void* data);
bool loop_modify_fd(int fd, int events);
void loop_remove_fd(int fd);
// A periodic timer on the monotonic clock; returns its id (>= 0) or -1.
int loop_add_timer(std::uint64_t period_ns, LoopTimerHandler handler, void* data);
bool loop_set_timer_period(int id, std::uint64_t period_ns);
// Lets the loop sleep across periods of the timer while `idle` allows it. The periods that
// passed are not lost: on waking, for whatever reason, the loop first runs every timer that is
// due, with the count of its periods, and only then the file events it woke for.
bool loop_set_timer_idle(int id, LoopTimerIdle idle, void* data);
void loop_remove_timer(int id);
// The monotonic clock the timers run on, in nanoseconds.
std::uint64_t loop_now_ns();
// Runs until loop_stop; returns false if waiting failed.
bool loop_run();
void loop_stop();
