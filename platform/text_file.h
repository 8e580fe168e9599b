// Reading a text file byte by byte in text mode: CR LF is read as LF and a Ctrl-Z ends the
// file, as the init files written on DOS machines expect.
#pragma once

struct TextFile {
  int fd;
  int pending;  // a byte read ahead, or -1
  bool ended;
  unsigned char buffer[4096];
  int fill;
  int next;
};

// False when the file cannot be opened for reading.
bool text_open(TextFile* file, const char* path);
// The next byte, or -1 at the end.
int text_read_byte(TextFile* file);
void text_close(TextFile* file);
