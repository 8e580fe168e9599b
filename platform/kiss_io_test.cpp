// A tcp: line whose peer is not there, on the real event loop: it wakes the process about once
// a second for its retry, drops what the driver sends at the pace of its short step, and comes
// up within a second or so of the peer listening. Wake-ups are counted by the scheduler
// (/proc/self/schedstat), not timed.
#include "platform/kiss_io.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/event_loop.h"

namespace {

// How often this thread was put on a processor, or -1.
long long runs_of_self() {
  std::ifstream in("/proc/thread-self/schedstat");
  long long run_ns = 0, wait_ns = 0, runs = -1;
  if (!(in >> run_ns >> wait_ns >> runs)) return -1;
  return runs;
}

struct Driver {
  KissLine* line = nullptr;
  int rooms = 0;         // room handler calls
  bool sending = false;  // the driver has bytes for the line at every room
  int ups = 0;
};

void on_bytes(void*, const std::uint8_t*, std::size_t) {}

void on_room(void* data) {
  auto* d = static_cast<Driver*>(data);
  ++d->rooms;
  if (!d->sending) return;
  while (kiss_line_room(d->line)) kiss_line_put(d->line, 0x55);
  kiss_line_flush(d->line, true);
}

void on_state(void* data, bool up) {
  auto* d = static_cast<Driver*>(data);
  if (up) {
    ++d->ups;
    loop_stop();
  }
}

void on_stop(std::uint64_t, void*) {
  loop_stop();
}

// Runs the loop for `ms` (or until it is stopped sooner); returns the wake-ups it took.
long long run_for(int ms) {
  int stop = loop_add_timer(static_cast<std::uint64_t>(ms) * 1'000'000, on_stop, nullptr);
  long long before = runs_of_self();
  loop_run();
  long long after = runs_of_self();
  loop_remove_timer(stop);
  return after - before;
}

class KissIoDownLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_init());
    // A port of this machine where nobody listens: connects are refused at once.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    line_.resource = "tcp:127.0.0.1:" + std::to_string(port_);
    line_.baud = 9600;
    driver_.line = &line_;
  }
  void TearDown() override {
    kiss_line_close(&line_);
    if (listener_ >= 0) close(listener_);
  }

  KissLine line_;
  Driver driver_;
  int listener_ = -1;
  int port_ = 0;
};

TEST_F(KissIoDownLine, WakesForItsRetriesOnlyAndComesUpWhenThePeerListens) {
  if (runs_of_self() < 0) GTEST_SKIP() << "no /proc/thread-self/schedstat on this kernel";
  ASSERT_TRUE(kiss_line_open(&line_)) << line_.problem;
  ASSERT_TRUE(
      kiss_line_watch(&line_, KissLineHandlers{on_bytes, on_room, on_state, &driver_, nullptr}));
  // A refused connect every second: each costs a wake-up for the retry and one for its answer.
  long long idle = run_for(3000);
  EXPECT_LT(idle, 20) << "wake-ups in 3 s with nothing to send";
  EXPECT_EQ(line_.problem, line_.resource + ": Connection refused");
  EXPECT_EQ(driver_.ups, 0);

  // The driver sends into the void: its bytes are taken and dropped every 10 ms.
  driver_.sending = true;
  kiss_line_put(&line_, 0x55);
  kiss_line_flush(&line_, true);
  int rooms_before = driver_.rooms;
  run_for(500);
  EXPECT_GT(driver_.rooms - rooms_before, 20) << "room calls in 0.5 s while sending";
  driver_.sending = false;
  run_for(100);  // the last room call finds nothing to send
  EXPECT_LT(run_for(2000), 14) << "quiet again";

  // The peer listens: the next retry, within a second, brings the line up.
  ASSERT_EQ(listen(listener_, 1), 0);
  run_for(2500);
  EXPECT_EQ(driver_.ups, 1);
  EXPECT_TRUE(kiss_line_up(&line_));
}

}  // namespace
