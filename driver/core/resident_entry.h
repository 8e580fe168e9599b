// The host interrupt: the standard and the DRSI-style entry, the re-entrance guard shared by
// the host and link-layer services, and the entry signatures by which a resident copy is
// recognised.
#pragma once

#include <cstdint>

constexpr std::uint16_t kInterfaceVersion = 0x020A;
constexpr int kSignatureSize = 11;
constexpr std::uint16_t kBadFunction = 0xFFFF;

// Set while the link-layer service or the host service runs.
extern std::uint16_t service_busy;
// Set by function 0xFF once remove_driver has run: the interface answers this last call and
// then goes away.
extern bool unload_requested;

// The eleven bytes a new connection is greeted with: the code at the entry.
void entry_signature(bool drsi, std::uint16_t segment, std::uint8_t out[kSignatureSize]);
// Which entry a greeting shows: 1 standard, 2 DRSI-style, 0 none.
int signature_kind(const std::uint8_t hello[kSignatureSize]);

// Both services run under the guard; a request that finds it taken is skipped.
void run_host_service();
void run_link_service();

// What a host may write ahead of its reading, besides the 512 bytes of host_in_ring.
constexpr int kInputBacklog = 32 * 1024;

// The byte moves of functions 1, 2 and 3, for the other host interfaces too. The host service
// runs only while host_out_ring is empty, so a reply is never cut behind an unread one; bytes
// that do not fit into host_in_ring wait behind it in the input backlog.
bool host_output_check();              // function 1: output waits (after one service run)
std::uint8_t host_output_take();       // function 2
void host_input_give(std::uint8_t b);  // function 3
// How many more bytes host_input_give keeps (ring and backlog); an interface stops taking
// bytes from its host at 0, and the host is held back.
int host_input_room();
// Whether input from a host waits to be served (in host_in_ring or the backlog).
bool host_input_waiting();
// Empties the backlog (start-up).
void host_input_reset();

std::uint16_t api_entry(std::uint16_t ax);
std::uint16_t drsi_entry(std::uint16_t ax);
// The entry that is installed: drsi_entry with `drsi_api`, else api_entry.
std::uint16_t resident_entry(std::uint16_t ax);

// Undoes install_driver; defined with it. Returns the resident copy's "program segment".
std::uint16_t remove_driver();
