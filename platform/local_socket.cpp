#include "platform/local_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool make_address(const char* path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address->sun_path) return false;
  std::strcpy(address->sun_path, path);
  return true;
}

}  // namespace

int socket_listen(const char* path, unsigned mode) {
  sockaddr_un address;
  if (!make_address(path, &address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Bound under a closed umask, so the socket is never reachable with a wider mode.
  mode_t old_mask = umask(0777);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old_mask);
  if (!bound || chmod(path, mode) != 0 || listen(fd, 16) != 0) {
    if (bound) unlink(path);
    close(fd);
    return -1;
  }
  return fd;
}

int socket_listen_tcp(const char* address, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int e = getaddrinfo(address, service.c_str(), &hints, &found);
  if (e != 0 || found == nullptr) {
    *error = std::string("not a numeric address: ") + address;
    return -1;
  }
  int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (found->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      *error = std::string("cannot listen at ") + address + " port " + service + ": " +
               std::strerror(errno);
      close(fd);
      fd = -1;
    }
  } else {
    *error = std::string("cannot make a TCP socket: ") + std::strerror(errno);
  }
  freeaddrinfo(found);
  return fd;
}

bool ip_address_numeric(const char* text) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

void socket_no_delay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int socket_accept(int listen_fd) {
  int fd;
  do fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool socket_peer_uid(int fd, unsigned* uid) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  *uid = cred.uid;
  return true;
}

int socket_connect(const char* path) {
  sockaddr_un address;
  if (!make_address(path, &address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool socket_is_stale(const char* path) {
  struct stat info {};
  if (lstat(path, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  sockaddr_un address;
  if (!make_address(path, &address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  bool refused = r != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

bool path_exists(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0;
}

const char* path_other_kind(const char* path) {
  struct stat info {};
  if (lstat(path, &info) != 0 || S_ISSOCK(info.st_mode)) return nullptr;
  if (S_ISREG(info.st_mode)) return "a regular file";
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISFIFO(info.st_mode)) return "a named pipe";
  if (S_ISCHR(info.st_mode)) return "a character device";
  if (S_ISBLK(info.st_mode)) return "a block device";
  return "a file of another kind";
}

bool path_remove(const char* path) {
  return unlink(path) == 0;
}

long fd_read(int fd, void* buffer, std::size_t size) {
  long n;
  do n = read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

long fd_write(int fd, const void* buffer, std::size_t size) {
  long n;
  do {
    n = send(fd, buffer, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool fd_read_full(int fd, void* buffer, std::size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    long n = fd_read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool fd_write_full(int fd, const void* buffer, std::size_t size) {
  auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    long n = fd_write(fd, p, size);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd w{fd, POLLOUT, 0};
      poll(&w, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void fd_close(int fd) {
  if (fd >= 0) close(fd);
}

bool fd_peer_closed(int fd) {
  char byte;
  long n;
  do n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool fd_would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

bool fd_set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool fd_wait_readable(int fd, int timeout_ms) {
  pollfd r{fd, POLLIN, 0};
  int n;
  do n = poll(&r, 1, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}
