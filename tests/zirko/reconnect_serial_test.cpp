// A KISS TNC on a USB serial adapter that is pulled and plugged in again: the device path
// disappears and comes back (here a pty whose link is removed and made anew, with the test
// relaying its bytes to a second driver that plays the station at the other end of the air).
// The port comes back by itself and says so in zirko.log; a connection that was up survives a
// short outage and ends with "LINK FAILURE with" after a long one, never silently.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <atomic>
#include <climits>
#include <thread>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

using test_util::count_of;

// The adapter: a pty whose slave is linked at `path`, and a relay between its master and the
// other station's line. Unplugged, the master is closed, the link removed and what the other
// station sends is lost.
class UsbAdapter {
 public:
  UsbAdapter(std::string path, std::string other) : path_(std::move(path)), other_(other) {}
  ~UsbAdapter() { stop(); }

  bool plug() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return false;
    char name[PATH_MAX];
    if (ptsname_r(m, name, sizeof name) != 0) return false;
    int s = open(name, O_RDWR | O_NOCTTY);  // made raw once, then let go
    termios t;
    if (s < 0 || tcgetattr(s, &t) != 0) return false;
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    close(s);
    if (symlink(name, path_.c_str()) != 0) return false;
    master_ = m;
    return true;
  }
  void unplug() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    unplug_wanted_ = true;
    while (unplug_wanted_) usleep(1000);
  }
  bool start() {
    far_ = open(other_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    if (far_ < 0 || tcgetattr(far_, &t) != 0) return false;
    cfmakeraw(&t);
    tcsetattr(far_, TCSANOW, &t);
    if (!plug()) return false;
    relay_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    stopping_ = true;
    if (relay_.joinable()) relay_.join();
    if (master_ >= 0) close(master_);
    if (far_ >= 0) close(far_);
    master_ = far_ = -1;
  }
  // Unplugged for `outage_ms`, then plugged in again.
  bool replug(int outage_ms) {
    unplug();
    usleep(outage_ms * 1000);
    replug_wanted_ = true;
    while (replug_wanted_) usleep(1000);
    return replug_ok_;
  }

 private:
  void run() {
    while (!stopping_) {
      if (unplug_wanted_) {
        close(master_);
        master_ = -1;
        unlink(path_.c_str());
        unplug_wanted_ = false;
      }
      if (replug_wanted_) {
        replug_ok_ = plug();
        replug_wanted_ = false;
      }
      pollfd p[2] = {{far_, POLLIN, 0}, {master_, POLLIN, 0}};
      poll(p, master_ >= 0 ? 2 : 1, 10);
      char buffer[4096];
      if (p[0].revents & POLLIN) {
        ssize_t r = read(far_, buffer, sizeof buffer);
        if (r > 0 && master_ >= 0) write_all(master_, buffer, static_cast<size_t>(r));
      }
      if (master_ >= 0 && (p[1].revents & POLLIN)) {
        ssize_t r = read(master_, buffer, sizeof buffer);
        if (r > 0) write_all(far_, buffer, static_cast<size_t>(r));
      }
    }
  }
  static void write_all(int fd, const char* bytes, size_t n) {
    for (size_t done = 0; done < n;) {
      ssize_t w = write(fd, bytes + done, n - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
      } else if (w < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 10);
      } else {
        return;
      }
    }
  }

  std::string path_, other_;
  int master_ = -1, far_ = -1;
  std::thread relay_;
  std::atomic<bool> stopping_{false}, unplug_wanted_{false}, replug_wanted_{false};
  std::atomic<bool> replug_ok_{false};
};

class ReconnectSerial : public DriverPair {
 protected:
  std::string usb, far;
  HostProgram a, b;

  // A on the adapter's device path, B on a pty of its own that the adapter relays to.
  void start(UsbAdapter& adapter, const std::vector<std::string>& a_setup) {
    auto ob = options(dir_b);
    ob.env.push_back({"ZIRKO_COM1", "pty:" + far});
    ASSERT_EQ(test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600"}, ob).exit_code, 0);
    ASSERT_TRUE(adapter.start());
    auto oa = options(dir_a);
    oa.env.push_back({"ZIRKO_COM1", usb});
    ASSERT_EQ(test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600"}, oa).exit_code, 0);
    ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
    ASSERT_TRUE(b.open_socket(dir_b + "/int-fd"));
    ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
    ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
    ASSERT_EQ(a.command(0, "I KA1AAA").code, 0);
    ASSERT_EQ(b.command(0, "I KB2BBB").code, 0);
    for (const std::string& c : a_setup) ASSERT_EQ(a.command(0, c).code, 0) << c;
    ASSERT_EQ(a.command(1, "C KB2BBB").code, 0);
    ASSERT_EQ(poll_until_news(a, 1, 20000).body, "(1) CONNECTED to KB2BBB");
    ASSERT_EQ(poll_until_news(b, 1, 20000).body, "(1) CONNECTED to KA1AAA");
  }

  void SetUp() override {
    DriverPair::SetUp();
    usb = base + "/ttyUSB0";
    far = base + "/far";
  }

  // The log lines of A's port losing its device and finding it again, whole.
  void expect_log_of_outages(int outages) {
    std::string log = test_util::read_file(dir_a + "/zirko.log");
    EXPECT_EQ(count_of(log, " port 0 (COM1) on " + usb + "\n"), 1) << log;
    // The device vanishing reads as its end or as an I/O error, as a pulled adapter does.
    std::string lost = " port 0 (COM1, " + usb + ") lost: " + usb + ": ";
    EXPECT_EQ(count_of(log, lost + "closed\n") + count_of(log, lost + "Input/output error\n"),
              outages)
        << log;
    EXPECT_EQ(count_of(log, " port 0 (COM1, " + usb + ") connected\n"), outages) << log;
  }
};

TEST_F(ReconnectSerial, ConnectionSurvivesAShortReplug) {
  UsbAdapter adapter(usb, far);
  ASSERT_NO_FATAL_FAILURE(start(adapter, {}));
  Side sa(&a, random_bytes(3000, 1)), sb(&b, random_bytes(3000, 2));
  std::atomic<bool> replugged{false};
  std::thread pull([&] {
    usleep(300000);
    replugged = adapter.replug(2000);
  });
  exchange(sa, sb);
  pull.join();
  EXPECT_TRUE(replugged);
  EXPECT_TRUE(sa.in == sb.out) << "A received " << sa.in.size() << " bytes";
  EXPECT_TRUE(sb.in == sa.out) << "B received " << sb.in.size() << " bytes";
  EXPECT_EQ(sa.texts, "");
  EXPECT_EQ(sb.texts, "");
  expect_log_of_outages(1);
  adapter.stop();
}

TEST_F(ReconnectSerial, LongOutageEndsTheConnectionWithLinkFailure) {
  UsbAdapter adapter(usb, far);
  // T1 0.6 s and three tries: the link gives up within a few seconds.
  ASSERT_NO_FATAL_FAILURE(start(adapter, {"F 20", "N 3"}));
  adapter.unplug();
  EXPECT_EQ(a.data(1, "anybody there?\r").code, 0);
  Reply down = poll_until_news(a, 1, 30000);
  EXPECT_EQ(down.code, 3);
  EXPECT_EQ(down.body, "(1) LINK FAILURE with KB2BBB");
  // Plugged in again, the port is back and a new connection goes through.
  usleep(500000);
  ASSERT_TRUE(adapter.replug(0));
  for (long long until = clock_ms() + 5000; clock_ms() < until; usleep(50000)) {
    std::string log = test_util::read_file(dir_a + "/zirko.log");
    if (log.find(") connected\n") != std::string::npos) break;
  }
  ASSERT_EQ(a.command(2, "C KB2BBB").code, 0);
  EXPECT_EQ(poll_until_news(a, 2, 20000).body, "(2) CONNECTED to KB2BBB");
  expect_log_of_outages(1);
  adapter.stop();
}

}  // namespace
}  // namespace zirko_test
