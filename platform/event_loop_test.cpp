#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

struct PipeReader {
  int read_fd;
  std::string got;
  int timer_id;
};

void on_readable(int fd, int events, void* data) {
  auto* r = static_cast<PipeReader*>(data);
  ASSERT_TRUE(events & kLoopReadable);
  char buffer[64];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) r->got.append(buffer, static_cast<size_t>(n));
  if (r->got == "stop") loop_stop();
}

TEST(EventLoop, RunsFileHandlersUntilStopped) {
  ASSERT_TRUE(loop_init());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PipeReader reader{fds[0], "", -1};
  ASSERT_TRUE(loop_add_fd(fds[0], kLoopReadable, on_readable, &reader));
  EXPECT_FALSE(loop_add_fd(fds[0], kLoopReadable, on_readable, &reader)) << "watched twice";
  ASSERT_EQ(write(fds[1], "stop", 4), 4);
  EXPECT_TRUE(loop_run());
  EXPECT_EQ(reader.got, "stop");
  loop_remove_fd(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

struct TimerCount {
  std::uint64_t total = 0;
  int calls = 0;
};

void on_tick(std::uint64_t expirations, void* data) {
  auto* c = static_cast<TimerCount*>(data);
  EXPECT_GE(expirations, 1u);
  c->total += expirations;
  if (++c->calls == 3) loop_stop();
}

TEST(EventLoop, TimersReportExpirationsAndCanBeRemoved) {
  ASSERT_TRUE(loop_init());
  TimerCount count;
  int id = loop_add_timer(1000000, on_tick, &count);
  ASSERT_GE(id, 0);
  EXPECT_TRUE(loop_set_timer_period(id, 500000));
  EXPECT_TRUE(loop_run());
  EXPECT_EQ(count.calls, 3);
  EXPECT_GE(count.total, 3u);
  loop_remove_timer(id);
  EXPECT_FALSE(loop_set_timer_period(id, 1000000));
  EXPECT_EQ(loop_add_timer(0, on_tick, &count), -1);
}

// A handler that removes another descriptor whose event is already pending in the same batch
// must not see that descriptor's handler run.
struct Pair {
  int a_read, b_read;
  int calls = 0;
};

void on_either(int fd, int, void* data) {
  auto* p = static_cast<Pair*>(data);
  char c;
  ASSERT_EQ(read(fd, &c, 1), 1);
  ++p->calls;
  loop_remove_fd(fd == p->a_read ? p->b_read : p->a_read);
}

void on_stop_tick(std::uint64_t, void*) {
  loop_stop();
}

TEST(EventLoop, RemovedDescriptorsGetNoPendingEvents) {
  ASSERT_TRUE(loop_init());
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  Pair p{a[0], b[0]};
  ASSERT_TRUE(loop_add_fd(a[0], kLoopReadable, on_either, &p));
  ASSERT_TRUE(loop_add_fd(b[0], kLoopReadable, on_either, &p));
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  ASSERT_GE(loop_add_timer(20000000, on_stop_tick, nullptr), 0);
  EXPECT_TRUE(loop_run());
  EXPECT_EQ(p.calls, 1);
  loop_remove_fd(a[0]);
  loop_remove_fd(b[0]);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

// A timer whose idle function lets several periods pass: the loop wakes for it rarely, and
// every period is still counted.
struct IdleTimer {
  std::uint64_t allowance = 19;  // periods that may pass unserved
  std::uint64_t total = 0;       // periods run
  int calls = 0;
  std::uint64_t stop_at = 0;
};

std::uint64_t idle_allowance(void* data) {
  return static_cast<IdleTimer*>(data)->allowance;
}

void on_idle_tick(std::uint64_t expirations, void* data) {
  auto* t = static_cast<IdleTimer*>(data);
  t->total += expirations;
  ++t->calls;
  if (t->total >= t->stop_at) loop_stop();
}

TEST(EventLoop, AnIdleTimerWakesOncePerAllowanceAndCountsEveryPeriod) {
  ASSERT_TRUE(loop_init());
  IdleTimer t;
  t.stop_at = 200;  // a second at 5 ms
  std::uint64_t start = loop_now_ns();
  int id = loop_add_timer(5000000, on_idle_tick, &t);
  ASSERT_TRUE(loop_set_timer_idle(id, idle_allowance, &t));
  EXPECT_FALSE(loop_set_timer_idle(id + 1, idle_allowance, &t)) << "no such timer";
  EXPECT_TRUE(loop_run());
  std::uint64_t periods = (loop_now_ns() - start) / 5000000;
  // 20 periods per wake-up: 10 for the 200 periods; a plain timer would take 200.
  EXPECT_LE(t.calls, 12);
  EXPECT_GE(t.total, 200u);
  EXPECT_LE(t.total, periods) << "a period run before its time";
  loop_remove_timer(id);
}

// Bytes on a pipe that arrive while the idle timer sleeps across its periods: the handler finds
// every period before the write already run; afterwards the timer is busy again and the loop
// wakes for its next period on time.
struct CatchUp {
  IdleTimer timer;
  int read_fd = -1;
  std::uint64_t written_ns = 0;  // when the other thread wrote
  std::uint64_t start_ns = 0;
  std::uint64_t total_at_event = 0;
  std::uint64_t total_after_event = 0;
};

void on_catch_up_readable(int fd, int, void* data) {
  auto* c = static_cast<CatchUp*>(data);
  char byte;
  ASSERT_EQ(read(fd, &byte, 1), 1);
  c->total_at_event = c->timer.total;
  c->timer.allowance = 0;  // something to do now: the timer must run on time again
  c->timer.stop_at = c->timer.total + 1;
}

TEST(EventLoop, AWakeUpForAnEventRunsThePassedPeriodsFirst) {
  ASSERT_TRUE(loop_init());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CatchUp c;
  c.read_fd = fds[0];
  c.timer.allowance = 10000;  // 1 ms periods: ten seconds of sleep
  c.timer.stop_at = ~0ull;
  ASSERT_TRUE(loop_add_fd(fds[0], kLoopReadable, on_catch_up_readable, &c));
  c.start_ns = loop_now_ns();
  int id = loop_add_timer(1000000, on_idle_tick, &c.timer);
  ASSERT_TRUE(loop_set_timer_idle(id, idle_allowance, &c.timer));
  std::thread writer([&] {
    usleep(100000);
    c.written_ns = loop_now_ns();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  EXPECT_TRUE(loop_run());
  writer.join();
  std::uint64_t due_before_write = (c.written_ns - c.start_ns) / 1000000;
  EXPECT_GE(c.total_at_event, due_before_write - 1);
  EXPECT_GT(c.total_at_event, 50u);
  // Woken for the next period, not at the end of the sleep the allowance had given.
  EXPECT_LT(c.timer.total, 5000u);
  EXPECT_EQ(c.timer.calls, 2);
  loop_remove_timer(id);
  loop_remove_fd(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
