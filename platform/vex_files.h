// Files for the capture splitter: buffered reading and writing of byte streams, and the few
// whole-file operations (exists, remove, rename) its runs need. Errors are kept as errno values
// so that the caller can word its own message and add error_text().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A file opened for reading through a buffer of its own (or standard input).
struct InFile {
  int fd = -1;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t position = 0;  // next unread byte in buffer
  std::size_t filled = 0;    // bytes in buffer
  bool at_end = false;
  int error = 0;  // errno of a failed read, 0 when none
  bool owns_fd = true;
};

// Opens `path` for reading as bytes with a buffer of `buffer_size` bytes; false (and errno kept in
// `error`) when it cannot be opened.
bool in_open(InFile& file, const std::string& path, std::size_t buffer_size);
// Reads standard input through a buffer of `buffer_size` bytes.
bool in_stdin(InFile& file, std::size_t buffer_size);
// Reads like fgets: at most size - 1 bytes, stopping after a line feed, and stores a zero byte
// after them. Returns the number of bytes stored (zero bytes inside the line included), 0 when the
// file has ended or a read failed.
std::size_t in_read_line(InFile& file, char* destination, std::size_t size);
// Reads up to `size` bytes; returns how many (0 at the end or on an error).
std::size_t in_read(InFile& file, char* destination, std::size_t size);
void in_close(InFile& file);

// A file opened for writing through a buffer of its own.
struct OutFile {
  int fd = -1;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  int error = 0;  // errno of the first failed write, 0 when none
};

// Creates `path` (replacing an existing file) for writing as bytes. False and `error` set when
// it cannot be created.
bool out_create(OutFile& file, const std::string& path, std::size_t buffer_size);
// Opens `path` for appending, creating it when missing.
bool out_append(OutFile& file, const std::string& path, std::size_t buffer_size);
// Writes bytes; false once any write to the file has failed.
bool out_write(OutFile& file, std::string_view bytes);
// Writes out what the buffer holds; false when that (or an earlier write) failed.
bool out_flush(OutFile& file);
// Flushes and closes. False when flushing or closing failed (`error` tells why). A file that is
// not open closes successfully.
bool out_close(OutFile& file);
bool out_is_open(const OutFile& file);

bool file_exists(const std::string& path);
// True when both names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b);
// Remove and rename return 0 on success, else the errno value.
int file_remove(const std::string& path);
int file_rename(const std::string& from, const std::string& to);

// The system's text for an errno value.
std::string error_text(int error_number);

}  // namespace platform
