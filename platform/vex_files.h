// Output files of the capture splitter, buffered, and the few whole-file operations (exists,
// remove, rename) its runs need; reading goes through vex_reader.h. Errors are kept as errno values
// so that the caller can word its own message and add error_text().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A file opened for writing through a buffer of its own.
struct OutFile {
  int fd = -1;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  int error = 0;  // errno of the first failed write, 0 when none
  // A replaced file is cut to what was written when it is closed, not emptied when it is opened:
  // emptying a file makes the file system write it out at close and wait for the disk.
  bool cut_at_close = false;
  long long written = 0;
};

// Creates `path` (replacing an existing file) for writing as bytes. False and `error` set when
// it cannot be created.
bool out_create(OutFile& file, const std::string& path, std::size_t buffer_size);
// Creates `path` only when no file (nor a link) of that name exists; false with `error` EEXIST
// when one does.
bool out_create_new(OutFile& file, const std::string& path, std::size_t buffer_size);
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
