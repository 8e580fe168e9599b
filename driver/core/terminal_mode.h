// Option -T: a small terminal for the resident driver.
#pragma once

// Runs until Alt-X (ESC and "x" or "X" in one read from a terminal) or the end of standard
// input; returns the exit code 0. Error 6 when no driver is resident.
int terminal_mode();
