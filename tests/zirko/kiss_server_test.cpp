// The KISS server of a port, with real clients: Dire Wolf's kissutil and a plain KISS client on
// TCP. The port itself is a KISS TNC played by the test on a pty: what the test writes there is
// what the port hears, what comes out is what the port sends.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tests/zirko/kiss_frames.h"
#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

int tcp_connect(int port, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what arrives on fd for up to `ms` milliseconds, stopping early once `done` says so.
template <typename Done>
std::string read_for(int fd, int ms, Done done) {
  std::string got;
  for (long long until = clock_ms() + ms; clock_ms() < until && !done(got);) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char buffer[4096];
    ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

using test_util::count_of;

class KissServerTest : public DriverPair {
 protected:
  int tnc = -1;  // the port's TNC end
  HostProgram host;
  int driver_pid = 0;
  int server_port = 18320;  // each test its own, as they run side by side

  void TearDown() override {
    if (tnc >= 0) close(tnc);
    DriverPair::TearDown();
  }

  void start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    auto o = options(dir_a);
    o.env.push_back({"ZIRKO_COM1", "pty:" + line});
    std::string setting = "tcp:" + std::to_string(server_port);
    for (const auto& e : env)
      if (e.first == "ZIRKO_KISS0") setting = e.second;
    o.env.push_back({"ZIRKO_KISS0", setting});
    for (const auto& e : env)
      if (e.first != "ZIRKO_KISS0") o.env.push_back(e);
    auto r = test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    tnc = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(tnc, 0);
    termios t;
    ASSERT_EQ(tcgetattr(tnc, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(tnc, TCSANOW, &t), 0);
    ASSERT_TRUE(host.open_socket(dir_a + "/int-fd"));
    ASSERT_EQ(host.enter_host_mode(), "* JHOST1\r\n");
    ASSERT_EQ(host.command(0, "I N0ZRK").code, 0);
    std::string log = test_util::read_file(dir_a + "/zirko.log");
    size_t at = log.find("pid ");
    ASSERT_NE(at, std::string::npos);
    driver_pid = std::atoi(log.c_str() + at + 4);
    EXPECT_NE(log.find(" KISS server of port 0 on " + setting + "\n"), std::string::npos) << log;
  }

  void hear(const std::string& frame) {
    std::string k = kiss_encode(frame);
    ASSERT_EQ(write(tnc, k.data(), k.size()), static_cast<ssize_t>(k.size()));
  }

  std::string log() { return test_util::read_file(dir_a + "/zirko.log"); }
  void wait_log(const std::string& needle, int count = 1, int ms = 10000) {
    for (long long until = clock_ms() + ms; clock_ms() < until; usleep(50000))
      if (count_of(log(), needle) >= count) return;
  }

  int open_descriptors() {
    int n = 0;
    DIR* d = opendir(("/proc/" + std::to_string(driver_pid) + "/fd").c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
  }
};

TEST_F(KissServerTest, KissutilHearsThePortAndSendsAFrameTheOthersSee) {
  if (!test_util::file_exists("/usr/bin/kissutil")) GTEST_SKIP() << "kissutil is not installed";
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(host.command(0, "M UISC").code, 0);
  test_util::PtyProcess util = test_util::pty_spawn(
      {"/usr/bin/kissutil", "-h", "127.0.0.1", "-p", std::to_string(server_port)});
  ASSERT_GT(util.pid, 0);
  wait_log("KISS client 0 of port 0 connected\n");
  int other = tcp_connect(server_port);
  ASSERT_GE(other, 0);
  wait_log("KISS client 1 of port 0 connected\n");

  // Heard on the port: both clients get it.
  const std::string heard = ax25_ui("QX2BBB", "QX1AAA", "heard on the air");
  hear(heard);
  std::string seen;
  test_util::pty_read_until(util, seen, "QX1AAA>QX2BBB:heard on the air", 10000);
  EXPECT_NE(seen.find("QX1AAA>QX2BBB:heard on the air"), std::string::npos) << seen;
  std::string got = read_for(other, 5000, [&](const std::string& g) {
    return g.find(kiss_encode(heard)) != std::string::npos;
  });
  EXPECT_EQ(got, kiss_encode(heard));

  // kissutil sends a UI frame: it goes out on the port, zirko's monitor and the other client see
  // it, kissutil does not get it back.
  test_util::pty_write(util, "QX3CCC>APZRK:from kissutil\r");
  std::string out = read_for(tnc, 10000, [](const std::string& g) {
    return g.find("from kissutil") != std::string::npos;
  });
  KissReader sent;
  sent.feed(out);
  // kissutil sets both C bits of a UI frame; the rest is as it was typed.
  auto is_kissutil_ui = [](const std::string& f) {
    return f.size() >= 16 + 13 &&
           f.compare(0, 6, ax25_address("APZRK", 0, false, false), 0, 6) == 0 &&
           f.compare(7, 6, ax25_address("QX3CCC", 0, false, true), 0, 6) == 0 &&
           f.compare(14, 15,
                     "\x03\xF0"
                     "from kissutil") == 0;
  };
  int on_port = 0;
  for (const std::string& f : sent.data_frames()) on_port += is_kissutil_ui(f) ? 1 : 0;
  EXPECT_EQ(on_port, 1) << "the port sent " << sent.data_frames().size() << " frames";
  std::string got2 = read_for(other, 5000, [&](const std::string& g) {
    return g.find("from kissutil") != std::string::npos;
  });
  KissReader other_reader;
  other_reader.feed(got2);
  ASSERT_EQ(other_reader.data_frames().size(), 1u) << got2;
  EXPECT_TRUE(is_kissutil_ui(other_reader.data_frames()[0]));
  EXPECT_EQ(other_reader.data_frames()[0].size(), 29u);
  std::string monitor;
  for (long long until = clock_ms() + 10000;
       clock_ms() < until && monitor.find("from kissutil") == std::string::npos;) {
    Reply r = host.command(0, "G");
    if (r.code == 4 || r.code == 5 || r.code == 6) monitor += r.body + "\n";
    if (r.code == 0) usleep(20000);
  }
  EXPECT_NE(monitor.find("fm QX3CCC to APZRK ctl UI"), std::string::npos) << monitor;
  EXPECT_NE(monitor.find("from kissutil"), std::string::npos) << monitor;

  // The plain client sends a parameter frame and some garbage, then leaves: counted.
  // A parameter frame (ignored), a data frame too short for AX.25, one with a bad escape and
  // two bytes outside any frame (four pieces of garbage).
  const std::string junk("\xC0\x01\x20\xC0\x00\x01\x02\xC0\x00\xDB\x41zz\xC0", 14);
  ASSERT_EQ(write(other, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  usleep(200000);
  close(other);
  wait_log("KISS client 1 of port 0 gone");
  EXPECT_NE(log().find(" KISS client 1 of port 0 gone: 0 frames in, 2 out, 0 lost, 0 refused, "
                       "1 ignored, 4 garbage\n"),
            std::string::npos)
      << log();
  kill(util.pid, SIGTERM);
  std::string rest;
  test_util::pty_wait(util, rest, 10);
  wait_log("KISS client 0 of port 0 gone");
  EXPECT_NE(log().find(" KISS client 0 of port 0 gone: 1 frames in, 1 out, 0 lost, 0 refused, "),
            std::string::npos)
      << log();
}

TEST_F(KissServerTest, ClientThatNeverReadsIsCutOffAndStallsNobody) {
  server_port = 18321;
  ASSERT_NO_FATAL_FAILURE(start());
  int sleeper = tcp_connect(server_port, 4096);
  int reader = tcp_connect(server_port);
  ASSERT_GE(sleeper, 0);
  ASSERT_GE(reader, 0);
  wait_log("KISS client 1 of port 0 connected\n");
  // Far more than the sleeper's backlog and socket buffers hold, then more after its stall time;
  // the reader takes everything as it comes.
  const std::string info(200, 'f');
  std::atomic<bool> pumping{true};
  KissReader got;
  std::thread reading([&] {
    while (pumping || got.data_frames().size() < 2020) {
      std::string more = read_for(reader, 100, [](const std::string&) { return false; });
      got.feed(more);
      if (more.empty() && !pumping) break;
    }
  });
  auto pump = [&](int from, int frames) {
    for (int i = from; i < from + frames; ++i) {
      std::string k = kiss_encode(ax25_ui("QX2BBB", "QX1AAA", std::to_string(i) + info));
      for (size_t done = 0; done < k.size();) {
        ssize_t w = write(tnc, k.data() + done, k.size() - done);
        if (w > 0)
          done += static_cast<size_t>(w);
        else
          usleep(1000);
      }
    }
  };
  pump(0, 2000);
  usleep(5500000);
  pump(2000, 20);
  usleep(1000000);
  pumping = false;
  reading.join();
  EXPECT_EQ(got.data_frames().size(), 2020u) << "the reading client got every frame";
  wait_log("KISS client 0 of port 0 cut off");
  std::string text = log();
  size_t at = text.find(" KISS client 0 of port 0 cut off: 0 frames in, ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find(" lost, 0 refused, 0 ignored, 0 garbage\n", at), std::string::npos) << text;
  close(sleeper);
  close(reader);
}

TEST_F(KissServerTest, ThousandConnectionsLeaveNoDescriptor) {
  server_port = 18322;
  ASSERT_NO_FATAL_FAILURE(start());
  int before = open_descriptors();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 1000; ++i) {
    int fd = tcp_connect(server_port);
    ASSERT_GE(fd, 0) << "connection " << i;
    if (i % 3 == 0) {
      std::string half = "\xC0\x00\x82\xA0";  // vanishes inside a frame
      ASSERT_EQ(write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    }
    close(fd);
  }
  // Those that came while all eight slots were taken were refused at once; the rest come and go.
  usleep(500000);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(host.command(0, "@B").body, "600") << "the driver is unharmed";
  int fd = tcp_connect(server_port);
  ASSERT_GE(fd, 0);
  usleep(200000);
  const std::string heard = ax25_ui("QX2BBB", "QX1AAA", "still here");
  hear(heard);
  EXPECT_EQ(read_for(fd, 5000,
                     [&](const std::string& g) { return g.size() >= kiss_encode(heard).size(); }),
            kiss_encode(heard));
  close(fd);
}

TEST_F(KissServerTest, UnixSocketServesOnlyItsPathAndNeverReplacesAFile) {
  std::string path = base + "/kiss0";
  test_util::write_file(path, "not a socket");
  auto o = options(dir_a);
  o.env.push_back({"ZIRKO_COM1", "pty:" + line});
  o.env.push_back({"ZIRKO_KISS0", "unix:" + path});
  test_util::ProcessResult r = test_util::run_process({kBinary, "-N", "-PKISS1"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, error_text("Port not present"));
  EXPECT_EQ(test_util::read_file(path), "not a socket");
  EXPECT_NE(log().find(" start failed: KISS server of port 0: " + path +
                       ": exists and is not a socket\n"),
            std::string::npos)
      << log();
  ASSERT_EQ(unlink(path.c_str()), 0);

  ASSERT_NO_FATAL_FAILURE(start({{"ZIRKO_KISS0", "unix:" + path}}));
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Client kiss;  // a plain stream client on the path
  kiss.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(connect(kiss.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  wait_log("KISS client 0 of port 0 connected\n");
  const std::string heard = ax25_ui("QX2BBB", "QX1AAA", "over the socket");
  hear(heard);
  EXPECT_EQ(read_for(kiss.fd, 5000,
                     [&](const std::string& g) { return g.size() >= kiss_encode(heard).size(); }),
            kiss_encode(heard));
  unload(dir_a);
  EXPECT_FALSE(test_util::file_exists(path)) << "the socket goes with the driver";
}

// zirko's own connection through the port goes on undisturbed while clients share it: one that
// reads everything and one that never reads.
TEST_F(KissServerTest, OwnLinksAreUnaffectedByClients) {
  server_port = 18323;
  auto oa = options(dir_a);
  oa.env.push_back({"ZIRKO_COM1", "pty:" + line});
  oa.env.push_back({"ZIRKO_KISS0", "tcp:" + std::to_string(server_port)});
  ASSERT_EQ(test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600"}, oa).exit_code, 0);
  auto ob = options(dir_b);
  ob.env.push_back({"ZIRKO_COM1", line});
  ASSERT_EQ(test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600"}, ob).exit_code, 0);
  int sleeper = tcp_connect(server_port, 4096);
  int reader = tcp_connect(server_port);
  ASSERT_GE(sleeper, 0);
  ASSERT_GE(reader, 0);
  HostProgram a, b;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_TRUE(b.open_socket(dir_b + "/int-fd"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(a.command(0, "I KA1AAA").code, 0);
  ASSERT_EQ(b.command(0, "I KB2BBB").code, 0);
  ASSERT_EQ(a.command(1, "C KB2BBB").code, 0);
  ASSERT_EQ(poll_until_news(a, 1, 20000).body, "(1) CONNECTED to KB2BBB");
  ASSERT_EQ(poll_until_news(b, 1, 20000).body, "(1) CONNECTED to KA1AAA");
  std::atomic<bool> running{true};
  KissReader seen;
  std::thread reading([&] {
    while (running) seen.feed(read_for(reader, 100, [](const std::string&) { return false; }));
  });
  Side sa(&a, random_bytes(6000, 5)), sb(&b, random_bytes(6000, 6));
  exchange(sa, sb);
  running = false;
  reading.join();
  EXPECT_TRUE(sa.in == sb.out);
  EXPECT_TRUE(sb.in == sa.out);
  EXPECT_EQ(sa.texts, "");
  EXPECT_EQ(sb.texts, "");
  // The reading client saw the I frames of both directions go by.
  int i_frames = 0;
  for (const std::string& f : seen.data_frames())
    if (f.size() > 16 && (static_cast<std::uint8_t>(f[14]) & 1) == 0) ++i_frames;
  EXPECT_GE(i_frames, 2 * 6000 / 256);
  close(sleeper);
  close(reader);
}

}  // namespace
}  // namespace zirko_test
