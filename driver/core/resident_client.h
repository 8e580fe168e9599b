// Talking to the resident driver as a host program does: find it on one of the vectors 0xFF
// down to 0x40 and call its entry. In the driver's own process the entry is called directly.
#pragma once

#include <cstdint>
#include <string>

// The runtime directory in use (set by start-up before anything below is called).
extern std::string runtime_dir;

// The socket of vector v: "<runtime dir>/int-xx".
std::string vector_socket_path(int vector);

// Looks for a resident copy; when found, sets api_vector and drsi_api to what it found and
// keeps the connection for call_resident. With remove_stale, sockets that nobody answers any
// more (of a driver that died) are removed on the way.
bool find_resident(bool remove_stale);
// Connects to the socket of one vector; false when no driver answers there.
bool connect_resident(int vector);
// Calls the resident entry; 0xFFFF once the connection is lost.
std::uint16_t call_resident(std::uint16_t ax);
// Whether the connection to the resident copy broke.
bool resident_lost();
// From now on call_resident calls this process's own entry.
void call_own_entry();
void resident_disconnect();
