// The operating-system end of a port's KISS server: a listening socket (a Unix stream socket at
// a path, or a TCP address that is loopback unless a host is given) and up to
// kKissServerClients connected clients, each with a fixed output backlog, on the event loop.
// The driver is handed what a client sends and decides what each client gets.
//
// A client that does not keep up loses what does not fit into its backlog; one that has taken
// nothing for kKissClientStallNs while frames for it were lost is cut off. On a Unix socket
// only the driver's own user is accepted (the peer's credentials are checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kKissServerClients = 8;
constexpr std::size_t kKissClientBacklog = 32768;
constexpr std::size_t kKissClientSocketBuffer = 32768;  // SO_SNDBUF (the kernel doubles it)
constexpr std::uint64_t kKissClientStallNs = 5'000'000'000ull;

struct KissServerHandlers {
  void (*bytes)(void* data, int client, const std::uint8_t* bytes, std::size_t count);
  void (*opened)(void* data, int client);  // a new client took slot `client`
  // The client in slot `client` is gone: it left, or (cut_off) it was cut off for being stalled.
  void (*closed)(void* data, int client, bool cut_off);
  void* data;
};

struct KissServerClient {
  int fd = -1;
  std::uint8_t out[kKissClientBacklog];
  std::size_t head = 0;  // first unsent byte
  std::size_t len = 0;   // unsent bytes
  std::uint64_t last_progress = 0;
};

struct KissServerSocket {
  std::string setting;  // "unix:PATH" or "tcp:[HOST:]PORT"
  int listen_fd = -1;
  std::string unix_path;  // removed at close
  bool check_peer = false;
  KissServerHandlers handlers{};
  KissServerClient clients[kKissServerClients];
  std::uint32_t refused = 0;  // connections beyond the last slot, or from another user
};

// The setting of port n's KISS server: ZIRKO_KISSn (n 0 to 7); nullptr when unset or empty.
const char* kiss_server_setting(int port);
// Whether a setting has the form "unix:PATH" or "tcp:[HOST:]PORT" (PORT 1 to 65535; an IPv6
// host in brackets).
bool kiss_server_setting_valid(const char* setting);

// Opens the listening socket of `setting` and registers it with the event loop. A Unix
// socket's path may replace an older socket, never another kind of file. False with `problem`.
bool kiss_server_open(KissServerSocket* s, const char* setting, KissServerHandlers handlers,
                      std::string* problem);
void kiss_server_close(KissServerSocket* s);

enum KissSendResult { kKissSent, kKissDropped, kKissCutOff };
// Queues bytes for a client and writes what its socket takes. A client whose backlog cannot take
// them all gets none of them (kKissDropped); one stalled for kKissClientStallNs is closed
// (kKissCutOff, the closed handler has run).
KissSendResult kiss_server_send(KissServerSocket* s, int client, const std::uint8_t* bytes,
                                std::size_t count);
bool kiss_server_client_open(const KissServerSocket* s, int client);
