// Two drivers joined by a KISS line, with nothing to do: they wake a few times a second, not at
// every BIOS tick, and a link set up after a long idle works as always; afterwards they are
// quiet again. Wake-ups are counted by the scheduler (/proc/PID/schedstat), not timed.
#include <fstream>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

// How often the process was put on a processor since it started, or -1.
long long runs_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long run_ns = 0, wait_ns = 0, runs = -1;
  if (!(in >> run_ns >> wait_ns >> runs)) return -1;
  return runs;
}

int pid_of(const std::string& dir) {
  std::string log = test_util::read_file(dir + "/zirko.log");
  size_t at = log.rfind("start: pid ");
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 11);
}

// Wake-ups per second of each driver over `seconds`.
std::vector<double> wakeups(const std::vector<int>& pids, int seconds) {
  std::vector<long long> before;
  for (int pid : pids) before.push_back(runs_of(pid));
  long long start = clock_ms();
  sleep(static_cast<unsigned>(seconds));
  double elapsed = static_cast<double>(clock_ms() - start) / 1000.0;
  std::vector<double> rates;
  for (size_t i = 0; i < pids.size(); ++i)
    rates.push_back(static_cast<double>(runs_of(pids[i]) - before[i]) / elapsed);
  return rates;
}

// The BIOS tick alone wakes a busy driver 18.2 times a second; an idle one needs about 2.3
// (the look at the pty for a new host program, twice a second).
constexpr double kMostIdleWakeups = 9.0;

TEST_F(DriverPair, IdleDriversWakeRarelyAndALinkAfterwardsWorks) {
  if (runs_of(getpid()) < 0) GTEST_SKIP() << "no /proc/PID/schedstat on this kernel";
  ASSERT_TRUE(start_pair());
  std::vector<int> pids = {pid_of(dir_a), pid_of(dir_b)};
  ASSERT_GT(pids[0], 0);
  ASSERT_GT(pids[1], 0);
  sleep(1);  // past the start-up work (the parameter frames)
  for (double rate : wakeups(pids, 6)) EXPECT_LT(rate, kMostIdleWakeups) << "idle";

  HostProgram a, b;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_TRUE(b.open_socket(dir_b + "/int-fd"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
  EXPECT_EQ(a.command(0, "I KA1AAA").code, 0);
  EXPECT_EQ(b.command(0, "I KB2BBB").code, 0);
  EXPECT_EQ(a.command(1, "C KB2BBB").code, 0);
  Reply up_a = poll_until_news(a, 1);
  EXPECT_EQ(up_a.body, "(1) CONNECTED to KB2BBB");
  Reply up_b = poll_until_news(b, 1);
  EXPECT_EQ(up_b.body, "(1) CONNECTED to KA1AAA");
  Side sa{&a, random_bytes(4096, 3)};
  Side sb{&b, random_bytes(4096, 4)};
  exchange(sa, sb);
  EXPECT_EQ(sa.texts + sb.texts, "");
  EXPECT_TRUE(sb.in == sa.out) << "B received " << sb.in.size() << " bytes, not A's";
  EXPECT_TRUE(sa.in == sb.out) << "A received " << sa.in.size() << " bytes, not B's";
  for (long long until = clock_ms() + 60000; clock_ms() < until; usleep(5000)) {
    std::vector<int> la = link_status(a, 1), lb = link_status(b, 1);
    if (la.size() == 6 && lb.size() == 6 && la[2] + la[3] + lb[2] + lb[3] == 0) break;
  }
  EXPECT_EQ(a.command(1, "D").code, 0);
  EXPECT_EQ(poll_until_news(a, 1).body, "(1) DISCONNECTED fm KB2BBB");
  EXPECT_EQ(poll_until_news(b, 1).body, "(1) DISCONNECTED fm KA1AAA");
  EXPECT_EQ(a.command(1, "L").body, "0 0 0 0 0 0");
  EXPECT_EQ(b.command(1, "L").body, "0 0 0 0 0 0");

  // Nothing left under way: both are quiet again, their hosts still connected but silent.
  sleep(1);
  for (double rate : wakeups(pids, 5)) EXPECT_LT(rate, kMostIdleWakeups) << "after the link";
}

}  // namespace
}  // namespace zirko_test
