// The host byte streams on a pseudo-terminal, for host programs written for a TNC on a serial
// line. While a program has the pty open the driver acts like a host that polls: after every
// tick and every byte it takes, it makes the check of function 1 and writes out what waits.
#pragma once

// Creates the pty and links its slave at `link_path`; false (and nothing made) on failure.
bool pty_host_open(const char* link_path);
// The poll after a timer tick.
void pty_host_poll();
// How many timer ticks may pass unserved before the one at which the pty must be looked at:
// 0 while a program has it open, else the ticks before the next look for a new one.
unsigned pty_host_idle_ticks();
void pty_host_close();
