#include "platform/kiss_server_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/event_loop.h"
#include "platform/local_socket.h"
#include "platform/serial_resources.h"

namespace {

std::uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// "tcp:[HOST:]PORT" split into host (127.0.0.1 when not given) and port.
bool split_tcp(const std::string& setting, std::string* host, std::string* port) {
  std::string rest = setting.substr(4);
  bool has_host = rest.find(':') != std::string::npos;
  std::string full = has_host ? setting : "tcp:127.0.0.1:" + rest;
  return tcp_resource_split(full, host, port);
}

void close_client(KissServerSocket* s, int i, bool cut_off = false) {
  KissServerClient& c = s->clients[i];
  if (c.fd < 0) return;
  loop_remove_fd(c.fd);
  ::close(c.fd);
  c.fd = -1;
  c.head = c.len = 0;
  if (s->handlers.closed != nullptr) s->handlers.closed(s->handlers.data, i, cut_off);
}

// Writes what the client's socket takes; false when the client is gone.
bool write_out(KissServerSocket* s, int i) {
  KissServerClient& c = s->clients[i];
  while (c.len > 0) {
    std::size_t run = c.len;
    if (c.head + run > kKissClientBacklog) run = kKissClientBacklog - c.head;
    ssize_t n = ::send(c.fd, c.out + c.head, run, MSG_NOSIGNAL);
    if (n > 0) {
      c.head = (c.head + static_cast<std::size_t>(n)) % kKissClientBacklog;
      c.len -= static_cast<std::size_t>(n);
      c.last_progress = now_ns();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close_client(s, i);
    return false;
  }
  if (c.len == 0) {
    c.head = 0;
    c.last_progress = now_ns();
  }
  loop_modify_fd(c.fd, kLoopReadable | (c.len > 0 ? kLoopWritable : 0));
  return true;
}

struct ClientRef {
  KissServerSocket* s;
  int i;
};
ClientRef client_refs[8][kKissServerClients];  // one per slot of every server; rows free at s null

void client_event(int, int events, void* data) {
  auto* ref = static_cast<ClientRef*>(data);
  KissServerSocket* s = ref->s;
  KissServerClient& c = s->clients[ref->i];
  if (c.fd < 0) return;
  if (events & kLoopReadable) {
    std::uint8_t buffer[1024];
    for (int round = 0; round < 4 && c.fd >= 0; ++round) {
      ssize_t n = ::read(c.fd, buffer, sizeof buffer);
      if (n > 0) {
        if (s->handlers.bytes != nullptr)
          s->handlers.bytes(s->handlers.data, ref->i, buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      close_client(s, ref->i);
      return;
    }
  }
  if (c.fd >= 0 && (events & kLoopWritable)) write_out(s, ref->i);
}

void listen_event(int, int, void* data) {
  auto* s = static_cast<KissServerSocket*>(data);
  for (int round = 0; round < 16; ++round) {
    int fd = socket_accept(s->listen_fd);
    if (fd < 0) return;
    unsigned uid = 0;
    if (s->check_peer && (!socket_peer_uid(fd, &uid) || uid != getuid())) {
      ::close(fd);
      ++s->refused;
      continue;
    }
    int slot = -1;
    for (int i = 0; i < kKissServerClients && slot < 0; ++i)
      if (s->clients[i].fd < 0) slot = i;
    if (slot < 0) {
      ::close(fd);
      ++s->refused;
      continue;
    }
    // The kernel holds a bounded part of a client's backlog, so a client that stops reading is
    // found out after a known amount of traffic.
    int send_buffer = static_cast<int>(kKissClientSocketBuffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    KissServerClient& c = s->clients[slot];
    c.fd = fd;
    c.head = c.len = 0;
    c.last_progress = now_ns();
    ClientRef* ref = nullptr;
    for (auto& server_refs : client_refs)
      if (server_refs[0].s == s) ref = &server_refs[slot];
    if (ref == nullptr || !loop_add_fd(fd, kLoopReadable, client_event, ref)) {
      ::close(fd);
      c.fd = -1;
      continue;
    }
    if (s->handlers.opened != nullptr) s->handlers.opened(s->handlers.data, slot);
  }
}

int listen_tcp(const std::string& setting, std::string* problem) {
  std::string host, port;
  if (!split_tcp(setting, &host, &port)) {
    *problem = setting + ": not tcp:[HOST:]PORT with a port 1 to 65535";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
    *problem = setting + ": " + gai_strerror(e);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
      *problem = setting + ": " + std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

const char* kiss_server_setting(int port) {
  if (port < 0 || port > 7) return nullptr;
  char name[16];
  std::snprintf(name, sizeof name, "ZIRKO_KISS%d", port);
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool kiss_server_setting_valid(const char* setting) {
  std::string s = setting;
  if (s.rfind("unix:", 0) == 0) return s.size() > 5;
  if (s.rfind("tcp:", 0) == 0) return split_tcp(s, nullptr, nullptr);
  return false;
}

bool kiss_server_open(KissServerSocket* s, const char* setting, KissServerHandlers handlers,
                      std::string* problem) {
  s->setting = setting;
  s->handlers = handlers;
  s->refused = 0;
  std::string text = setting;
  if (text.rfind("unix:", 0) == 0 && text.size() > 5) {
    std::string path = text.substr(5);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        *problem = path + ": exists and is not a socket";
        return false;
      }
      ::unlink(path.c_str());
    }
    s->listen_fd = socket_listen(path.c_str(), 0600);
    if (s->listen_fd < 0) {
      *problem = path + ": " + std::strerror(errno);
      return false;
    }
    s->unix_path = path;
    s->check_peer = true;
  } else if (text.rfind("tcp:", 0) == 0) {
    s->listen_fd = listen_tcp(text, problem);
    if (s->listen_fd < 0) return false;
  } else {
    *problem = text + ": not unix:PATH or tcp:[HOST:]PORT";
    return false;
  }
  ClientRef* refs = nullptr;
  for (auto& row : client_refs)
    if (refs == nullptr && row[0].s == nullptr) refs = row;
  if (refs == nullptr) {
    *problem = "too many KISS servers";
    kiss_server_close(s);
    return false;
  }
  for (int i = 0; i < kKissServerClients; ++i) refs[i] = ClientRef{s, i};
  if (!loop_add_fd(s->listen_fd, kLoopReadable, listen_event, s)) {
    *problem = text + ": " + std::strerror(errno);
    kiss_server_close(s);
    return false;
  }
  return true;
}

void kiss_server_close(KissServerSocket* s) {
  for (int i = 0; i < kKissServerClients; ++i) close_client(s, i);
  if (s->listen_fd >= 0) {
    loop_remove_fd(s->listen_fd);
    ::close(s->listen_fd);
    s->listen_fd = -1;
  }
  if (!s->unix_path.empty()) ::unlink(s->unix_path.c_str());
  s->unix_path.clear();
  for (auto& server_refs : client_refs)
    if (server_refs[0].s == s)
      for (ClientRef& r : server_refs) r = ClientRef{};
}

KissSendResult kiss_server_send(KissServerSocket* s, int client, const std::uint8_t* bytes,
                                std::size_t count) {
  KissServerClient& c = s->clients[client];
  if (c.fd < 0) return kKissDropped;
  if (c.len + count > kKissClientBacklog) {
    if (now_ns() - c.last_progress > kKissClientStallNs) {
      close_client(s, client, true);
      return kKissCutOff;
    }
    return kKissDropped;
  }
  for (std::size_t i = 0; i < count; ++i)
    c.out[(c.head + c.len + i) % kKissClientBacklog] = bytes[i];
  c.len += count;
  write_out(s, client);
  return kKissSent;
}

bool kiss_server_client_open(const KissServerSocket* s, int client) {
  return s->clients[client].fd >= 0;
}
