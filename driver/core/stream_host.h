// The host byte streams on stream sockets, for host programs that want host mode over a socket:
// a Unix stream socket (ZIRKO_HOST_SOCKET) and, when asked, a TCP address (ZIRKO_HOST_TCP).
// Each carries exactly what the pty carries. One host at a time: a second connection is told
// so in one line and closed.
#pragma once

#include <string>

// What the environment asks for, read at start-up before anything is installed.
struct StreamHostSettings {
  std::string unix_path;    // empty: no Unix stream socket
  std::string tcp_address;  // empty: no TCP listener
  int tcp_port;
};

// The line a second connection gets before it is closed.
constexpr char kStreamBusyText[] = "zirko: another host program is connected; try again later\r\n";

// Reads ZIRKO_HOST_SOCKET ("1" for <runtime dir>/host, or an absolute path) and ZIRKO_HOST_TCP
// (PORT for 127.0.0.1, or ADDRESS:PORT with a numeric IPv4 address or [IPv6] address); false
// with `error` set when a value is not of these forms.
bool stream_host_read_settings(const std::string& runtime_dir, StreamHostSettings* settings,
                               std::string* error);
// The settings in force (filled by start-up).
extern StreamHostSettings stream_host_settings;
// The listening places, for messages: "<path>", "<address> port <port>", joined by " and ".
std::string stream_host_places();

// Opens the listeners asked for on the event loop; false (nothing left open) with `detail`.
bool stream_host_open(std::string* detail);
// The poll after a timer tick, as on the pty.
void stream_host_poll();
// Whether a host program is connected (it is then polled at every tick).
bool stream_host_connected();
// Closes the connection and the listeners, and removes the Unix socket.
void stream_host_close();
