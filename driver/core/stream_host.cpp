#include "driver/core/stream_host.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/host_stream.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"
#include "platform/log_file.h"
#include "platform/process.h"

StreamHostSettings stream_host_settings;

namespace {

int unix_fd = -1;
int tcp_fd = -1;
bool connected = false;
HostStream stream;

// A port number: 1 to 65535, decimal digits only.
bool read_port(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *port = std::atoi(text.c_str());
  return *port >= 1 && *port <= 65535;
}

bool read_tcp(const std::string& text, StreamHostSettings* settings) {
  std::string address = "127.0.0.1";
  std::string port = text;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  }
  if (!ip_address_numeric(address.c_str()) || !read_port(port, &settings->tcp_port)) return false;
  settings->tcp_address = address;
  return true;
}

void log_text(const std::string& text) {
  log_line(text.c_str());
}

void watch_client() {
  if (connected) loop_modify_fd(stream.fd, host_stream_events(&stream));
}

void client_gone() {
  loop_remove_fd(stream.fd);
  fd_close(stream.fd);
  host_stream_forget(&stream);
  host_stream_start(&stream, -1, nullptr);
  connected = false;
  log_line("host stream connection ended");
}

void on_client(int, int events, void*) {
  if (!host_stream_event(&stream, events)) {
    client_gone();
    return;
  }
  loop_modify_fd(stream.fd, host_stream_events(&stream));
}

void on_listener(int fd, int, void*) {
  for (int accepted; (accepted = socket_accept(fd)) >= 0;) {
    if (fd == unix_fd) {
      // Only the driver's own user, as on the interrupt's socket: closed before anything.
      unsigned uid = 0;
      if (!socket_peer_uid(accepted, &uid) || uid != user_id()) {
        fd_close(accepted);
        continue;
      }
    } else {
      socket_no_delay(accepted);
    }
    if (connected) {
      fd_write(accepted, kStreamBusyText, sizeof kStreamBusyText - 1);
      fd_close(accepted);
      continue;
    }
    host_stream_start(&stream, accepted, watch_client);
    if (!loop_add_fd(accepted, host_stream_events(&stream), on_client, nullptr)) {
      fd_close(accepted);
      host_stream_start(&stream, -1, nullptr);
      continue;
    }
    connected = true;
    log_line(fd == unix_fd ? "host stream connection on the Unix socket"
                           : "host stream connection over TCP");
    host_stream_poll(&stream);
    loop_modify_fd(stream.fd, host_stream_events(&stream));
  }
}

bool watch_listener(int fd, std::string* detail, const std::string& place) {
  if (loop_add_fd(fd, kLoopReadable, on_listener, nullptr)) return true;
  *detail = "cannot watch " + place;
  return false;
}

}  // namespace

bool stream_host_read_settings(const std::string& runtime_dir, StreamHostSettings* settings,
                               std::string* error) {
  *settings = StreamHostSettings{};
  const char* path = env_value("ZIRKO_HOST_SOCKET");
  if (path != nullptr && path[0] != '\0') {
    if (std::strcmp(path, "1") == 0) {
      settings->unix_path = runtime_dir + "/host";
    } else if (path[0] == '/') {
      settings->unix_path = path;
    } else {
      *error = std::string("ZIRKO_HOST_SOCKET must be 1 or an absolute path, not \"") + path + "\"";
      return false;
    }
  }
  const char* tcp = env_value("ZIRKO_HOST_TCP");
  if (tcp != nullptr && tcp[0] != '\0' && !read_tcp(tcp, settings)) {
    *error = std::string("ZIRKO_HOST_TCP must be PORT or ADDRESS:PORT with a numeric address") +
             " and a port from 1 to 65535, not \"" + tcp + "\"";
    return false;
  }
  return true;
}

std::string stream_host_places() {
  const StreamHostSettings& s = stream_host_settings;
  std::string places = s.unix_path;
  if (!s.tcp_address.empty()) {
    if (!places.empty()) places += " and ";
    places += s.tcp_address + " port " + std::to_string(s.tcp_port);
  }
  return places;
}

bool stream_host_open(std::string* detail) {
  const StreamHostSettings& s = stream_host_settings;
  host_stream_start(&stream, -1, nullptr);
  connected = false;
  if (!s.unix_path.empty()) {
    // A socket left by a driver that died is taken over; one that answers is another's.
    if (socket_is_stale(s.unix_path.c_str())) path_remove(s.unix_path.c_str());
    unix_fd = socket_listen(s.unix_path.c_str(), 0600);
    if (unix_fd < 0) {
      *detail = "cannot listen at " + s.unix_path;
      return false;
    }
    if (!watch_listener(unix_fd, detail, s.unix_path)) {
      stream_host_close();
      return false;
    }
    log_text("host streams at " + s.unix_path);
  }
  if (!s.tcp_address.empty()) {
    tcp_fd = socket_listen_tcp(s.tcp_address.c_str(), s.tcp_port, detail);
    if (tcp_fd < 0 || !watch_listener(tcp_fd, detail, s.tcp_address)) {
      stream_host_close();
      return false;
    }
    log_text("host streams at " + s.tcp_address + " port " + std::to_string(s.tcp_port));
  }
  return true;
}

void stream_host_poll() {
  if (!connected) return;
  host_stream_poll(&stream);
  loop_modify_fd(stream.fd, host_stream_events(&stream));
}

bool stream_host_connected() {
  return connected;
}

void stream_host_close() {
  if (connected) {
    host_stream_stop(&stream);
    loop_remove_fd(stream.fd);
    fd_close(stream.fd);
    host_stream_start(&stream, -1, nullptr);
    connected = false;
  }
  if (unix_fd >= 0) {
    loop_remove_fd(unix_fd);
    fd_close(unix_fd);
    path_remove(stream_host_settings.unix_path.c_str());
  }
  if (tcp_fd >= 0) {
    loop_remove_fd(tcp_fd);
    fd_close(tcp_fd);
  }
  unix_fd = tcp_fd = -1;
}
