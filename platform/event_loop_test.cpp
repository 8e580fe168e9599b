#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

}  // namespace
