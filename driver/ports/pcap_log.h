// The pcap log of the air (ZIRKO_PCAP=PATH, off unless set): every frame heard and sent on every
// port, appended as it passes, link type 202 (AX.25 with a KISS header byte). The KISS byte
// carries the port and the direction: its upper four bits are the port number (0 to 7) for a
// frame heard and the port number + 8 for a frame zirko sent; its lower four bits are 0 (data).
// When the log cannot be written (a full disk), it stops, with one line in zirko.log; the
// driver goes on.
#pragma once

#include <cstddef>
#include <cstdint>

// The settings (start-up, before the fork): kErrNone, or error 3 with `detail`.
int pcap_log_check(char* detail, std::size_t size);
int pcap_log_start(char* detail, std::size_t size);
void pcap_log_stop();
bool pcap_log_running();
void pcap_log_frame(int port, const std::uint8_t* frame, std::size_t length, bool sent);
