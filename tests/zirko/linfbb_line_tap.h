// A line monitor between a host program and zirko's pty: the host program opens a pseudo-terminal
// of the monitor's, the monitor holds zirko's pty open and passes every byte on at once, both
// ways, and reads the two byte streams, as they pass, as the host-mode exchange they carry: the
// frames the host sent and the replies it got. The speed the host program sets on its tty is
// set on zirko's pty too, as if the host program had opened it itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zirko_test {

// One host-mode frame from the host (`type` 1 a command, 0 data) or one reply to it (`type` the
// reply code), with its text or data.
struct HostFrame {
  int channel = 0;
  int type = 0;
  std::string body;
  long long at_ms = 0;  // when it passed the monitor (steady clock)
};

// The host-mode exchange on the line, from the host's switch to host mode on.
struct HostExchange {
  std::vector<HostFrame> sent;     // frames the host sent, in order
  std::vector<HostFrame> replies;  // replies the driver gave, in order
  int polling = 0;                 // host-mode sessions in which the host has begun to poll
};

class LineTap {
 public:
  ~LineTap() { stop(); }

  // Opens zirko's pty at `driver_tty` and a pty of its own whose slave is linked at `host_link`;
  // false when either cannot be had.
  bool start(const std::string& driver_tty, const std::string& host_link) {
    driver_ = open(driver_tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (driver_ < 0) return false;
    make_raw(driver_, B9600);
    host_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (host_ < 0 || grantpt(host_) != 0 || unlockpt(host_) != 0) return false;
    const char* slave = ptsname(host_);
    if (slave == nullptr) return false;
    // Held open so that the master does not hang up before the host program opens the slave.
    host_slave_ = open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (host_slave_ < 0) return false;
    make_raw(host_slave_, B9600);
    unlink(host_link.c_str());
    if (symlink(slave, host_link.c_str()) != 0) return false;
    link_ = host_link;
    running_ = true;
    worker_ = std::thread([this] { run(); });
    return true;
  }

  void stop() {
    if (running_.exchange(false)) worker_.join();
    for (int* fd : {&driver_, &host_, &host_slave_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    if (!link_.empty()) unlink(link_.c_str());
    link_.clear();
  }

  // The host-mode exchange so far, without the idle polls (commands L, G and @B, replies of
  // codes 0 and 1). A frame or reply not yet complete is left out, and so is terminal mode.
  HostExchange exchange() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
  }

  static void make_raw(int fd, speed_t speed) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
  }

  // Writes all of `bytes`, waiting for room; gives up when the monitor is stopped.
  void pass(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size() && running_;) {
      ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 20);
    }
  }

  // The host program's line speed, passed on to zirko's pty when it changes.
  void follow_speed() {
    long long now = now_ms();
    if (now - speed_checked_ms_ < 200) return;
    speed_checked_ms_ = now;
    termios t{};
    if (tcgetattr(host_slave_, &t) != 0) return;
    speed_t speed = cfgetospeed(&t);
    if (speed != speed_) make_raw(driver_, speed);
    speed_ = speed;
  }

  void run() {
    char buffer[4096];
    while (running_) {
      follow_speed();
      pollfd p[2] = {{host_, POLLIN, 0}, {driver_, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & POLLIN)) {
          // The host program has closed its side (a hang-up): wait until it opens it again.
          if (p[i].revents & (POLLHUP | POLLERR)) usleep(20000);
          continue;
        }
        ssize_t r = read(p[i].fd, buffer, sizeof buffer);
        if (r <= 0) continue;
        std::string bytes(buffer, static_cast<size_t>(r));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (i == 0)
            take_from_host(bytes);
          else
            take_from_driver(bytes);
        }
        pass(i == 0 ? driver_ : host_, bytes);
      }
    }
  }

  // The host's stream is terminal-mode text up to ESC "JHOST1" CR, then frames: channel, type,
  // length - 1, data, up to the command JHOST0; a host program that starts again switches again.
  void take_from_host(const std::string& bytes) {
    host_pending_ += bytes;
    for (;;) {
      if (!host_mode_) {
        const std::string switch_on = "\x1bJHOST1\r";
        size_t at = host_pending_.find(switch_on);
        if (at == std::string::npos) {
          if (host_pending_.size() > switch_on.size())
            host_pending_.erase(0, host_pending_.size() - switch_on.size());
          return;
        }
        host_pending_.erase(0, at + switch_on.size());
        host_mode_ = true;
        replies_started_ = false;
        polled_ = false;
      }
      if (host_pending_.empty()) return;
      if (!replies_started_) {
        // The replies start with what the driver sends after the host's first host-mode byte:
        // a host program waits for silence after switching, so no terminal-mode text comes
        // later.
        replies_started_ = true;
        driver_pending_.clear();
        frames_ = replies_ = 0;
      }
      size_t at = 0;
      while (host_mode_ && at + 3 <= host_pending_.size()) {
        auto b = [&](size_t i) { return static_cast<std::uint8_t>(host_pending_[i]); };
        size_t n = b(at + 2) + 1u;
        if (at + 3 + n > host_pending_.size()) break;
        HostFrame f{b(at), b(at + 1), host_pending_.substr(at + 3, n), now_ms()};
        at += 3 + n;
        ++frames_;
        bool idle = f.type == 1 && (f.body == "L" || f.body == "G" || f.body == "@B");
        if (!idle) seen_.sent.push_back(f);
        if (idle && !polled_) {
          polled_ = true;
          ++seen_.polling;
        }
        if (f.type == 1 && (f.body == "JHOST0" || f.body == "JHOST 0")) host_mode_ = false;
      }
      host_pending_.erase(0, at);
      if (host_mode_) return;
    }
  }

  // Replies, one for each frame: channel and code, then a NUL-terminated text for codes 1 to 5,
  // or count - 1 and the data for codes 6 and 7.
  void take_from_driver(const std::string& bytes) {
    if (!replies_started_ || broken_) return;
    driver_pending_ += bytes;
    size_t at = 0;
    while (at + 2 <= driver_pending_.size() && (host_mode_ || replies_ < frames_)) {
      auto b = [&](size_t i) { return static_cast<std::uint8_t>(driver_pending_[i]); };
      HostFrame r{b(at), b(at + 1), {}, now_ms()};
      size_t next;
      if (r.type == 0) {
        next = at + 2;
      } else if (r.type <= 5) {
        size_t nul = driver_pending_.find('\0', at + 2);
        if (nul == std::string::npos) break;
        r.body = driver_pending_.substr(at + 2, nul - at - 2);
        next = nul + 1;
      } else if (r.type <= 7) {
        if (at + 3 > driver_pending_.size()) break;
        size_t n = b(at + 2) + 1u;
        if (at + 3 + n > driver_pending_.size()) break;
        r.body = driver_pending_.substr(at + 3, n);
        next = at + 3 + n;
      } else {
        r.body = "reply code out of range: the stream is out of step";
        seen_.replies.push_back(r);
        broken_ = true;
        break;
      }
      ++replies_;
      if (r.type >= 2) seen_.replies.push_back(r);
      at = next;
    }
    driver_pending_.erase(0, at);
    if (!host_mode_ && replies_ >= frames_) {
      replies_started_ = false;  // terminal mode again: nothing more is a reply
      driver_pending_.clear();
    }
  }

  int driver_ = -1, host_ = -1, host_slave_ = -1;
  speed_t speed_ = B9600;
  long long speed_checked_ms_ = 0;
  std::string link_;
  std::atomic<bool> running_{false};
  std::thread worker_;
  std::mutex mutex_;
  std::string host_pending_, driver_pending_;
  bool host_mode_ = false, replies_started_ = false, polled_ = false, broken_ = false;
  long long frames_ = 0, replies_ = 0;
  HostExchange seen_;
};

}  // namespace zirko_test
