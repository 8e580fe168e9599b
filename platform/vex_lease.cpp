#include "platform/vex_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

volatile sig_atomic_t broken = 0;
struct sigaction previous_action;
bool handler_set = false;

void on_lease_break(int) {
  broken = 1;
}

}  // namespace

LeaseState lease_take(int fd) {
  broken = 0;
  // The kernel tells of a lease break by SIGIO, which would end the program by default.
  struct sigaction action = {};
  action.sa_handler = on_lease_break;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (!handler_set && ::sigaction(SIGIO, &action, &previous_action) == 0) handler_set = true;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return LeaseState::Held;
  return errno == EAGAIN ? LeaseState::OpenElsewhere : LeaseState::Unavailable;
}

bool lease_broken() {
  return broken != 0;
}

void lease_release(int fd) {
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  if (handler_set) ::sigaction(SIGIO, &previous_action, nullptr);
  handler_set = false;
}

FileStamp file_stamp(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace platform
