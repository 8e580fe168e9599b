// Dire Wolf restarting under a connection: zirko's port is Dire Wolf A's KISS TCP port; its link
// to a station behind Dire Wolf B (driven through B's AGW interface) carries data while A is
// stopped and started again. The port comes back by itself, says so in zirko.log, and the link
// delivers every byte once, with no link message on the way. Real time, at 1200 Bd.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

const std::string kPairDir = std::string(STATION_SOURCE_DIR) + "/../shared/direwolf";
constexpr int kKissPort = 18310;  // Dire Wolf A's KISS TCP port
constexpr int kAgwPort = 18311;   // Dire Wolf B's AGW port

// A client of Dire Wolf B's AGW interface: registers a callsign and collects the data of the
// connections to it.
struct AgwClient {
  int fd = -1;
  std::string pending;

  ~AgwClient() {
    if (fd >= 0) close(fd);
  }
  bool connect_to(int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  void send_frame(char kind, const std::string& from, const std::string& to = {}) {
    std::string h(36, '\0');
    h[4] = kind;
    std::memcpy(&h[8], from.data(), std::min<size_t>(from.size(), 9));
    std::memcpy(&h[18], to.data(), std::min<size_t>(to.size(), 9));
    ASSERT_EQ(write(fd, h.data(), h.size()), 36);
  }
  // The next frame: its kind and data; kind 0 when none came in time.
  std::pair<char, std::string> next(int timeout_ms) {
    long long deadline = clock_ms() + timeout_ms;
    for (;;) {
      if (pending.size() >= 36) {
        std::uint32_t n;
        std::memcpy(&n, pending.data() + 28, 4);
        if (pending.size() >= 36 + n) {
          std::pair<char, std::string> f{pending[4], pending.substr(36, n)};
          pending.erase(0, 36 + n);
          return f;
        }
      }
      long long left = deadline - clock_ms();
      if (left <= 0) return {0, {}};
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t r = read(fd, buffer, sizeof buffer);
      if (r <= 0) return {0, {}};
      pending.append(buffer, static_cast<size_t>(r));
    }
  }
};

bool have_direwolf() {
  return test_util::file_exists("/usr/bin/direwolf");
}

std::string pair_value(const std::string& env, const std::string& name) {
  size_t at = env.find(name + "=");
  if (at == std::string::npos) return {};
  size_t end = env.find('\n', at);
  return env.substr(at + name.size() + 1, end - at - name.size() - 1);
}

class ReconnectDirewolfRealtime : public ZirkoTest {
 protected:
  std::string pair;  // the pair's directory

  void SetUp() override {
    ZirkoTest::SetUp();
    pair = base + "/pair";
  }
  void TearDown() override {
    if (test_util::file_exists(pair + "/pids"))
      test_util::run_process({"/bin/bash", kPairDir + "/stop_pair.sh", pair});
    ZirkoTest::TearDown();
  }

  bool start_pair() {
    test_util::ProcessOptions o;
    o.env = {{"DW_A_KISSPORT", std::to_string(kKissPort)},
             {"DW_B_AGWPORT", std::to_string(kAgwPort)}};
    o.timeout_seconds = 60;
    test_util::ProcessResult r =
        test_util::run_process({"/bin/bash", kPairDir + "/start_pair.sh", pair}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r.exit_code == 0;
  }

  // Stops Dire Wolf A (it is gone when this returns).
  void stop_a(int pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) usleep(50000);
    if (kill(pid, 0) == 0) kill(pid, SIGKILL);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) usleep(50000);
  }

  // Starts Dire Wolf A again as the pair's script does, its pid added to the pair's list so
  // that stopping the pair stops it too; returns when its KISS port is open.
  bool start_a() {
    std::string log = pair + "/a2.log";
    std::string script = "ALSA_CONFIG_PATH='" + pair +
                         "/asound.conf' setsid direwolf -t 0 -T '%T' -c '" + pair +
                         "/a.conf' - < '" + pair + "/a_rx.raw' > '" + log +
                         "' 2>&1 & echo $! >> '" + pair + "/pids'";
    if (test_util::run_process({"/bin/bash", "-c", script}).exit_code != 0) return false;
    std::string ready =
        "Ready to accept KISS TCP client application 0 on port " + std::to_string(kKissPort);
    for (int i = 0; i < 200; ++i) {
      if (test_util::file_exists(log) && test_util::read_file(log).find(ready) != std::string::npos)
        return true;
      usleep(50000);
    }
    return false;
  }
};

TEST_F(ReconnectDirewolfRealtime, LinkSurvivesADireWolfRestart) {
  if (!have_direwolf()) GTEST_SKIP() << "direwolf is not installed";
  ASSERT_TRUE(start_pair());
  std::string env = test_util::read_file(pair + "/pair.env");
  int a_pid = std::atoi(pair_value(env, "DW_A_PID").c_str());
  ASSERT_GT(a_pid, 0);

  AgwClient peer;
  ASSERT_TRUE(peer.connect_to(kAgwPort));
  peer.send_frame('X', "N0PEER");
  auto registered = peer.next(5000);
  ASSERT_EQ(registered.first, 'X');
  ASSERT_EQ(registered.second, std::string("\x01", 1));

  const std::string address = "tcp:127.0.0.1:" + std::to_string(kKissPort);
  test_util::ProcessOptions o = options();
  o.env.push_back({"ZIRKO_COM1", address});
  ASSERT_EQ(run({"-N", "-PKISS1"}, o).exit_code, 0);
  HostProgram host;
  ASSERT_TRUE(host.open_socket(dir + "/int-fd"));
  ASSERT_EQ(host.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(host.command(0, "I N0DRV").code, 0);
  usleep(1200000);  // Dire Wolf looks for new clients once a second
  ASSERT_EQ(host.command(1, "C N0PEER").code, 0);
  ASSERT_EQ(poll_until_news(host, 1, 30000).body, "(1) CONNECTED to N0PEER");
  auto connected = peer.next(5000);
  ASSERT_EQ(connected.first, 'C');

  // Three frames handed over, then A goes away under them and comes back 1.5 s later.
  std::string sent;
  for (int i = 0; i < 3; ++i) {
    std::string block = "block " + std::to_string(i) + " " + std::string(80, 'a' + i) + "\r";
    ASSERT_EQ(host.data(1, block).code, 0);
    sent += block;
  }
  stop_a(a_pid);
  usleep(1500000);
  ASSERT_TRUE(start_a());

  std::string received;
  for (long long until = clock_ms() + 90000; clock_ms() < until && received.size() < sent.size();) {
    auto f = peer.next(1000);
    if (f.first == 'D') received += f.second;
  }
  EXPECT_EQ(received, sent);
  Reply news = host.command(1, "G");
  EXPECT_EQ(news.code, 0) << "no link message: " << news.body;

  std::string log = test_util::read_file(dir + "/zirko.log");
  // A TNC that stops closes the connection, or resets it when it left bytes unread.
  std::string gone = " port 0 (COM1, " + address + ") lost: " + address + ": ";
  EXPECT_TRUE(log.find(gone + "closed\n") != std::string::npos ||
              log.find(gone + "Connection reset by peer\n") != std::string::npos)
      << log;
  size_t lost = log.find(") lost: ");
  EXPECT_NE(
      log.find(" port 0 (COM1, " + address + ") connected\n", lost == std::string::npos ? 0 : lost),
      std::string::npos)
      << log;

  ASSERT_EQ(host.command(1, "D").code, 0);
  EXPECT_EQ(poll_until_news(host, 1, 30000).body, "(1) DISCONNECTED fm N0PEER");
}

}  // namespace
}  // namespace zirko_test
