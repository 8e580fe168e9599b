// The resident driver's short log: one line per event, each stamped with the local time.
#pragma once

// Opens (appends to) the log at `path`, mode 0600; false when it cannot be opened.
bool log_open(const char* path);
// Writes "YYYY-MM-DD HH:MM:SS text\n"; nothing while no log is open.
void log_line(const char* text);
void log_close();
