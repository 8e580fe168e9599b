#include "platform/kiss_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/event_loop.h"

namespace {

// While a line is down its timer steps every 10 ms, but the loop wakes for it only while the
// driver is sending into the void (what it sends is dropped at that pace, as on a line with no
// TNC at its end); with nothing to send it wakes once a second, for the retry.
constexpr std::uint64_t kDownTickNs = 10'000'000;  // 10 ms
constexpr unsigned kRetryTicks = 100;              // one second

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

speed_t speed_for(unsigned baud) {
  switch (baud) {
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 1200:
      return B1200;
    case 300:
      return B300;
    default:
      return B9600;
  }
}

// Raw bytes, 8 data bits, no parity, 1 stop bit, no flow control, no echo. On a serial device
// (mark_errors) a byte received with a framing error or a break comes as 0xFF 0x00 byte, and a
// real 0xFF as 0xFF 0xFF, so the receiver can count damaged frames as a UART's line status
// would let it. False when fd is no terminal.
bool make_raw(int fd, unsigned baud, bool set_speed, bool mark_errors) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;  // not a terminal: nothing to set
  cfmakeraw(&t);
  if (mark_errors) {
    t.c_iflag |= INPCK | PARMRK;
    t.c_iflag &= ~(IGNPAR | ISTRIP | IGNBRK | BRKINT);
  }
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (set_speed) {
    cfsetispeed(&t, speed_for(baud));
    cfsetospeed(&t, speed_for(baud));
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  tcflush(fd, TCIFLUSH);  // what arrived before the port started is not a frame
  return true;
}

bool set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool open_device(KissLine* line) {
  int fd = ::open(line->resource.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    line->problem = errno_text(line->resource);
    return false;
  }
  line->marked = make_raw(fd, line->baud, true, true);
  line->mark_state = 0;
  line->fd = fd;
  return true;
}

// The link at PATH may replace an older symbolic link, never another kind of file.
bool make_pty(KissLine* line) {
  std::string path = line->resource.substr(4);
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    line->problem = errno_text("pseudo-terminal");
    if (master >= 0) ::close(master);
    return false;
  }
  char slave_name[PATH_MAX];
  if (ptsname_r(master, slave_name, sizeof slave_name) != 0) {
    line->problem = errno_text("pseudo-terminal");
    ::close(master);
    return false;
  }
  int slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    line->problem = errno_text(slave_name);
    ::close(master);
    return false;
  }
  make_raw(slave, line->baud, false, false);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      line->problem = path + ": exists and is not a symbolic link";
      ::close(slave);
      ::close(master);
      return false;
    }
    ::unlink(path.c_str());
  }
  if (symlink(slave_name, path.c_str()) != 0) {
    line->problem = errno_text(path);
    ::close(slave);
    ::close(master);
    return false;
  }
  set_nonblocking(master);
  line->fd = master;
  line->pty_slave = slave;
  line->link_path = path;
  return true;
}

// Starts a connection; true when one is under way (or made).
bool start_connect(KissLine* line) {
  std::string host, port;
  if (!tcp_resource_split(line->resource, &host, &port)) {
    line->problem = line->resource + ": not tcp:HOST:PORT";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
    line->problem = line->resource + ": " + gai_strerror(e);
    return false;
  }
  bool started = false;
  for (addrinfo* a = found; a != nullptr && !started; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
      line->fd = fd;
      line->connecting = true;
      started = true;
    } else {
      line->problem = errno_text(line->resource);
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  return started;
}

void file_event(int, int events, void* data) {
  kiss_line_handle(static_cast<KissLine*>(data), events);
}

// One step, whatever number of steps passed: the steps the loop slept across (or woke late
// for) only bring the retry nearer, so the driver's bytes are still taken one step at a time
// and not in a burst of the steps missed.
void timer_event(std::uint64_t expirations, void* data) {
  auto* line = static_cast<KissLine*>(data);
  if (kiss_line_up(line)) return;
  if (expirations > 1 && line->fd < 0) {
    std::uint64_t ticks = line->down_ticks + expirations - 1;
    line->down_ticks = static_cast<unsigned>(ticks < kRetryTicks ? ticks : kRetryTicks - 1);
  }
  kiss_line_tick(line);
}

// The down timer's steps the loop may sleep across: none while the driver waits for room (its
// bytes are dropped step by step), else up to the step of the next retry; a connect under way
// is told by its descriptor, and the timer looks again a second later.
std::uint64_t timer_idle(void* data) {
  const auto* line = static_cast<const KissLine*>(data);
  if (line->room_wanted || line->out_len != 0 || kiss_line_up(line)) return 0;
  if (line->fd >= 0) return kRetryTicks - 1;
  return line->down_ticks + 1 < kRetryTicks ? kRetryTicks - 1 - line->down_ticks : 0;
}

// The timer of a line that is down or connecting.
void start_down_timer(KissLine* line) {
  if (!line->watched || line->timer >= 0) return;
  line->timer = loop_add_timer(kDownTickNs, timer_event, line);
  if (line->timer >= 0) loop_set_timer_idle(line->timer, timer_idle, line);
}

int watch_events(const KissLine* line) {
  bool write = line->connecting || line->out_sent < line->out_len || line->room_wanted;
  bool read = line->connecting || !line->read_paused;
  return (read ? kLoopReadable : 0) | (write ? kLoopWritable : 0);
}

void update_watch(KissLine* line) {
  if (line->watched && line->fd >= 0) loop_modify_fd(line->fd, watch_events(line));
}

void stop_timer(KissLine* line) {
  if (line->timer >= 0) loop_remove_timer(line->timer);
  line->timer = -1;
}

void notify_state(KissLine* line, bool up) {
  if (line->handlers.state != nullptr) line->handlers.state(line->handlers.data, up);
}

// The line is usable: watch its descriptor, stop the down timer, tell the driver.
void line_up(KissLine* line) {
  line->connecting = false;
  line->out_len = line->out_sent = 0;
  line->problem.clear();
  if (line->watched) {
    stop_timer(line);
    loop_add_fd(line->fd, watch_events(line), file_event, line);
  }
  notify_state(line, true);
}

void line_down(KissLine* line, const std::string& problem) {
  if (line->fd >= 0) {
    if (line->watched) loop_remove_fd(line->fd);
    ::close(line->fd);
    line->fd = -1;
  }
  bool was_up = !line->connecting;
  line->connecting = false;
  line->problem = problem;
  line->out_len = line->out_sent = 0;
  line->down_ticks = 0;
  start_down_timer(line);
  if (was_up) notify_state(line, false);
}

void retry(KissLine* line) {
  if (line->kind == kResourceTcp) {
    if (start_connect(line) && line->watched)
      loop_add_fd(line->fd, watch_events(line), file_event, line);
  } else if (line->kind == kResourcePath) {
    if (open_device(line)) line_up(line);
  }
}

void finish_connect(KissLine* line) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(line->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) {
    errno = error;
    std::string problem = errno_text(line->resource);
    if (line->watched) loop_remove_fd(line->fd);
    ::close(line->fd);
    line->fd = -1;
    line->connecting = false;
    line->problem = problem;
    line->down_ticks = 0;
    start_down_timer(line);
    return;
  }
  if (line->watched) loop_remove_fd(line->fd);  // line_up registers it again
  line_up(line);
}

void write_out(KissLine* line) {
  while (line->out_sent < line->out_len) {
    ssize_t n = ::write(line->fd, line->out + line->out_sent, line->out_len - line->out_sent);
    if (n > 0) {
      line->out_sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      line_down(line, errno_text(line->resource));
      return;
    }
  }
  line->out_len = line->out_sent = 0;
}

// Reads up to `rounds` chunks, stopping as soon as the driver pauses the line.
void read_in(KissLine* line, int rounds) {
  std::uint8_t buffer[kKissLineChunk];
  for (int round = 0; round < rounds && line->fd >= 0; ++round) {
    if (round > 0 && line->read_paused) return;
    ssize_t n = ::read(line->fd, buffer, sizeof buffer);
    if (n > 0) {
      kiss_line_receive(line, buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    line_down(line, n == 0 ? line->resource + ": closed" : errno_text(line->resource));
    return;
  }
}

}  // namespace

bool kiss_line_open(KissLine* line) {
  line->kind = serial_resource_kind(line->resource);
  line->fd = line->pty_slave = -1;
  line->out_len = line->out_sent = 0;
  switch (line->kind) {
    case kResourcePath:
      return open_device(line);
    case kResourcePty:
      return make_pty(line);
    case kResourceTcp: {
      if (!tcp_resource_split(line->resource, nullptr, nullptr)) {
        line->problem = line->resource + ": not tcp:HOST:PORT with a port 1 to 65535";
        return false;
      }
      if (!start_connect(line)) line->fd = -1;  // down; retried once a second
      return true;
    }
    default:
      line->problem = line->resource.empty() ? "no device" : line->resource + ": not a KISS line";
      return false;
  }
}

bool kiss_line_watch(KissLine* line, KissLineHandlers handlers) {
  line->handlers = handlers;
  line->watched = true;
  if (line->fd >= 0 && !loop_add_fd(line->fd, watch_events(line), file_event, line)) return false;
  if (kiss_line_up(line)) return true;
  start_down_timer(line);  // down or still connecting
  return line->timer >= 0;
}

void kiss_line_close(KissLine* line) {
  if (line->watched) {
    if (line->fd >= 0) loop_remove_fd(line->fd);
    stop_timer(line);
    line->watched = false;
  }
  if (line->fd >= 0) ::close(line->fd);
  if (line->pty_slave >= 0) ::close(line->pty_slave);
  line->fd = line->pty_slave = -1;
  if (!line->link_path.empty()) {
    ::unlink(line->link_path.c_str());
    line->link_path.clear();
  }
}

void kiss_line_receive(KissLine* line, const std::uint8_t* bytes, std::size_t count) {
  const KissLineHandlers& h = line->handlers;
  if (h.bytes == nullptr) return;
  if (!line->marked) {
    h.bytes(h.data, bytes, count);
    return;
  }
  std::uint8_t plain[1024];
  std::size_t n = 0;
  auto pass_on = [&] {
    if (n > 0) h.bytes(h.data, plain, n);
    n = 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = bytes[i];
    if (n + 2 > sizeof plain) pass_on();
    switch (line->mark_state) {
      case 0:
        if (b == 0xFF)
          line->mark_state = 1;
        else
          plain[n++] = b;
        break;
      case 1:
        line->mark_state = 0;
        if (b == 0xFF) {
          plain[n++] = 0xFF;
        } else if (b == 0x00) {
          line->mark_state = 2;
        } else {  // no mark after all
          plain[n++] = 0xFF;
          plain[n++] = b;
        }
        break;
      default:  // b is the damaged byte itself
        line->mark_state = 0;
        pass_on();
        if (h.line_error != nullptr) h.line_error(h.data);
        break;
    }
  }
  pass_on();
}

bool kiss_line_up(const KissLine* line) {
  return line->fd >= 0 && !line->connecting;
}

bool kiss_line_room(const KissLine* line) {
  return line->out_len < kKissLineOutput;
}

void kiss_line_put(KissLine* line, std::uint8_t byte) {
  if (line->out_len < kKissLineOutput) line->out[line->out_len++] = byte;
}

void kiss_line_flush(KissLine* line, bool want_room) {
  line->room_wanted = line->room_wanted || want_room;
  if (line->resource.empty()) return;  // a line that was never opened keeps what it was given
  if (!kiss_line_up(line)) {
    line->out_len = line->out_sent = 0;  // dropped, as on a line with no TNC at its end
    return;
  }
  write_out(line);
  update_watch(line);
}

void kiss_line_handle(KissLine* line, int events) {
  if (line->fd < 0) return;
  if (line->connecting) {
    if (events & (kLoopWritable | kLoopReadable)) finish_connect(line);
    return;
  }
  // A paused line is not watched for input; a hang-up or an error is reported all the same,
  // and one chunk is read then, which finds the end of the line or waits behind it.
  if (events & kLoopReadable) read_in(line, line->read_paused ? 1 : 8);
  if (line->fd < 0 || !(events & kLoopWritable)) return;
  write_out(line);
  if (line->fd >= 0 && line->out_len == 0 && line->room_wanted) {
    line->room_wanted = false;
    if (line->handlers.room != nullptr) line->handlers.room(line->handlers.data);
  }
  update_watch(line);
}

void kiss_line_pause_reading(KissLine* line, bool paused) {
  if (line->read_paused == paused) return;
  line->read_paused = paused;
  update_watch(line);
}

void kiss_line_read_chunk(KissLine* line) {
  if (kiss_line_up(line)) read_in(line, 1);
}

void kiss_line_tick(KissLine* line) {
  if (kiss_line_up(line)) return;
  line->out_len = line->out_sent = 0;
  if (line->room_wanted) {
    line->room_wanted = false;
    if (line->handlers.room != nullptr) line->handlers.room(line->handlers.data);
    line->out_len = line->out_sent = 0;
  }
  if (line->fd < 0 && ++line->down_ticks >= kRetryTicks) {
    line->down_ticks = 0;
    retry(line);
  }
}
