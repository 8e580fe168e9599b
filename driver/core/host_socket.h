// The host interrupt as a Unix stream socket: every connection is greeted with the code at the
// entry, then each call is two bytes (AL, AH) answered by two (AL, AH), in order.
#pragma once

// Listens at `path` (mode 0600) on the event loop; false when the socket cannot be made.
bool host_socket_open(const char* path);
// Serves calls that waited for the driver to take more input (after a tick, or after another
// host's call made room).
void host_socket_resume();
// Whether a connection has calls read but not served, or answers not yet written.
bool host_socket_waiting();
// Closes every connection and the socket, and removes it.
void host_socket_close();
