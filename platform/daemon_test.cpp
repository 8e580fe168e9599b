#include "platform/daemon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Daemon, ChildReportsToParent) {
  int report = -1;
  int pid = daemon_fork(&report);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = daemon_detach() && getsid(0) == getpid();
    daemon_report(report, ok ? 3 : 99);
    _exit(0);
  }
  EXPECT_EQ(daemon_wait_report(report, pid), 3);
  close(report);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(Daemon, ChildEndingSilentlyIsNoReport) {
  int report = -1;
  int pid = daemon_fork(&report);
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(1);
  EXPECT_EQ(daemon_wait_report(report, pid), -1);
  close(report);
}

}  // namespace
