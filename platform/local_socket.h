// Unix stream sockets of the host-interrupt interface, and plain descriptor I/O.
#pragma once

#include <cstddef>
#include <string>

// A listening socket bound at `path` (which must not exist) with the given mode; -1 on
// failure. Non-blocking, close-on-exec.
int socket_listen(const char* path, unsigned mode);
// A listening TCP socket at a numeric IPv4 or IPv6 address and a port; -1 with `error` set
// (in one line) on failure. Non-blocking, close-on-exec.
int socket_listen_tcp(const char* address, int port, std::string* error);
// Whether `text` is a numeric IPv4 or IPv6 address.
bool ip_address_numeric(const char* text);
// Sends small writes on a TCP connection at once (no Nagle delay); nothing for other sockets.
void socket_no_delay(int fd);
// Accepts one waiting connection (non-blocking, close-on-exec); -1 when none waits.
int socket_accept(int listen_fd);
// The user id of the process at the other end of a connected socket.
bool socket_peer_uid(int fd, unsigned* uid);
// Connects to the socket at `path` (blocking); -1 when nobody listens there.
int socket_connect(const char* path);
// True when `path` is a socket that nobody listens on any more (a driver that died).
bool socket_is_stale(const char* path);

bool path_exists(const char* path);
// What stands at `path` when it is there and is not a socket ("a regular file", "a directory",
// "a symbolic link", ...); nullptr when nothing is there or it is a socket.
const char* path_other_kind(const char* path);
bool path_remove(const char* path);

// Descriptor I/O: these return what read/write return, retrying on EINTR; sends never raise
// SIGPIPE.
long fd_read(int fd, void* buffer, std::size_t size);
long fd_write(int fd, const void* buffer, std::size_t size);
// Blocking: the whole size or false.
bool fd_read_full(int fd, void* buffer, std::size_t size);
bool fd_write_full(int fd, const void* buffer, std::size_t size);
void fd_close(int fd);
// Whether the other end of a stream socket closed it (its unread data aside).
bool fd_peer_closed(int fd);
// Whether the last failed fd_read or fd_write only found nothing to do (non-blocking).
bool fd_would_block();
bool fd_set_nonblocking(int fd);
// Waits until fd is readable; false after timeout_ms (negative: no limit).
bool fd_wait_readable(int fd, int timeout_ms);
