#include "driver/core/pty_host.h"

#include <cstring>
#include <string>

#include "driver/core/host_stream.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"
#include "platform/log_file.h"
#include "platform/pty_link.h"

namespace {

int master = -1;
bool watched = false;
std::string link;
HostStream stream;
constexpr unsigned kIdleCheckTicks = 8;
unsigned idle_ticks = 0;  // ticks while nobody had the pty open

// Nothing is written while nobody has the pty open: output on its way waits in the ring.
void unwatch() {
  if (watched) loop_remove_fd(master);
  watched = false;
  host_stream_stop(&stream);
  stream.out_due = 0;
}

// Paced unless ZIRKO_PTY_PACING=0: the pty then answers at the speed its program set on it.
bool pacing = true;

void watch_again() {
  if (watched) loop_modify_fd(master, host_stream_events(&stream));
}

void on_pty(int, int events, void*) {
  if (!host_stream_event(&stream, events)) {
    // The last program closed the pty: wait for the next one at the ticks.
    unwatch();
    return;
  }
  if (watched) loop_modify_fd(master, host_stream_events(&stream));
}

}  // namespace

bool pty_host_open(const char* link_path) {
  std::string error;
  master = pty_create(link_path, &error);
  if (master < 0) {
    log_line(("no pty host interface: " + error).c_str());
    return false;
  }
  link = link_path;
  watched = false;
  host_stream_start(&stream, master, watch_again);
  const char* setting = env_value("ZIRKO_PTY_PACING");
  pacing = setting == nullptr || std::strcmp(setting, "0") != 0;
  return true;
}

void pty_host_poll() {
  if (master < 0) return;
  // While nobody has the pty open there is nothing to write: look for a new user at every
  // eighth tick only (about twice a second), so that an idle driver wakes as little as it can.
  if (!watched && ++idle_ticks % kIdleCheckTicks != 0) return;
  if (!pty_peer_open(master)) {
    // While nobody has it open nothing is written: output waits in host_out_ring.
    unwatch();
    return;
  }
  // The speed the program set on its side (read again at every tick: it may change it).
  host_stream_set_rate(&stream, pacing ? pty_bytes_per_second(master) : 0);
  if (!watched) watched = loop_add_fd(master, host_stream_events(&stream), on_pty, nullptr);
  host_stream_poll(&stream);
  if (watched) loop_modify_fd(master, host_stream_events(&stream));
}

unsigned pty_host_idle_ticks() {
  if (master < 0) return ~0u;
  if (watched) return 0;
  return kIdleCheckTicks - 1 - idle_ticks % kIdleCheckTicks;
}

void pty_host_close() {
  if (master < 0) return;
  unwatch();
  host_stream_stop(&stream);
  fd_close(master);
  master = -1;
  host_stream_start(&stream, -1, nullptr);
  pty_remove_link(link.c_str());
}
