// A buffered byte reader for the splitter's input files (the capture, VEX.CFG, the index file)
// or standard input, read line by line like fgets but byte-exact: zero bytes are kept and
// counted, and no line end is translated.
#pragma once

#include <cstddef>

struct VexReader {
  int fd;        // -1 when closed
  bool owns_fd;  // false for standard input
  unsigned char* buffer;
  std::size_t size;   // capacity of buffer
  std::size_t start;  // next unread byte
  std::size_t end;    // one past the last buffered byte
  bool at_end;        // the file has no more bytes
  int error_number;   // errno of a failed open or read, else 0
};

// A reader that is not open.
VexReader vex_reader_closed();

// Opens path for reading with a buffer of buffer_size bytes. False (error_number set) when the
// file cannot be opened or the buffer cannot be had.
bool vex_reader_open(VexReader& reader, const char* path, std::size_t buffer_size);

// Reads standard input through a buffer of buffer_size bytes.
bool vex_reader_open_stdin(VexReader& reader, std::size_t buffer_size);

// Reads bytes up to and including the next line feed, at most max_bytes of them, into
// destination, and adds a zero byte (destination holds max_bytes + 1). Returns the number of
// bytes stored; 0 at the end of the file or after a read error.
std::size_t vex_read_line(VexReader& reader, char* destination, std::size_t max_bytes);

// Moves up to max_bytes of the file into destination as they come (no line splitting): first
// what the buffer holds, else the bytes of one read of at most the buffer's size. Returns the
// number of bytes moved; 0 at the end of the file or after a read error.
std::size_t vex_read_bytes(VexReader& reader, char* destination, std::size_t max_bytes);

// Closes the file (not standard input) and gives the buffer back.
void vex_reader_close(VexReader& reader);
