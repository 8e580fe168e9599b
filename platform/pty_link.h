// A pseudo-terminal whose slave side is reachable under a fixed path (a symbolic link), for
// host programs written for a TNC on a serial line.
#pragma once

#include <cstdint>
#include <string>

// Opens a pty pair in raw mode without echo, links its slave at `link_path` (replacing a
// symbolic link left there, never another kind of file) and returns the master,
// non-blocking; -1 with `error` set on failure.
int pty_create(const char* link_path, std::string* error);
// Whether some program has the slave side open at the moment.
bool pty_peer_open(int master);
// The speed the slave side's program set (its termios output speed), in bytes per second at 10
// bits a byte (9600 Bd: 960); 0 for speed 0 (B0) or when it cannot be read.
std::uint32_t pty_bytes_per_second(int master);
// Removes the link at `link_path` if it is a symbolic link.
void pty_remove_link(const char* link_path);
