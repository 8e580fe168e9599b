// Output files of the capture splitter, buffered, and the few whole-file operations (exists,
// remove, rename) its runs need; reading goes through vex_reader.h. Errors are kept as errno values
// so that the caller can word its own message and add error_text().
#pragma once

#include <cstddef>
#include <cstring>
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

// The `error` of a file refused because a symbolic link stands at its name: the files vex names
// itself are never written through a link someone else may have planted there.
constexpr int kErrorSymbolicLink = -1;

// Creates `path` (replacing an existing file) for writing as bytes. False and `error` set when
// it cannot be created; a symbolic link at `path` is refused (kErrorSymbolicLink).
bool out_create(OutFile& file, const std::string& path, std::size_t buffer_size);
// The same for a name the user typed, which may lead through a link on purpose (/dev/stdout).
bool out_create_named(OutFile& file, const std::string& path, std::size_t buffer_size);
// Creates a new file `directory` + `stem` + six random letters and digits, a name no other run
// can take at the same time; `path` receives the name.
bool out_create_unique(OutFile& file, const std::string& directory, const std::string& stem,
                       std::string& path, std::size_t buffer_size);
// Creates `path` only when no file (nor a link) of that name exists; false with `error` EEXIST
// when one does.
bool out_create_new(OutFile& file, const std::string& path, std::size_t buffer_size);
// Opens `path` for appending, creating it when missing; a symbolic link there is refused.
bool out_append(OutFile& file, const std::string& path, std::size_t buffer_size);
// Locks an opened file against every other run that locks it (an exclusive lock, held until
// the file is closed; waits while another run holds it) and returns its size then. A file
// system without locks leaves the file unlocked. -1 when the size cannot be told.
long long out_lock(OutFile& file);
// Takes back what was written since the file had `size` bytes, buffered bytes included.
bool out_cut_back(OutFile& file, long long size);
// Writes bytes; false once any write to the file has failed. out_write_through is the whole
// of it, which the inline form calls unless the bytes simply fit in the buffer.
bool out_write_through(OutFile& file, std::string_view bytes);
inline bool out_write(OutFile& file, std::string_view bytes) {
  // Most writes are lines that fit in the buffer.
  if (file.error == 0 && file.fd >= 0 && bytes.size() <= file.capacity - file.used) {
    std::memcpy(file.buffer + file.used, bytes.data(), bytes.size());
    file.used += bytes.size();
    return true;
  }
  return out_write_through(file, bytes);
}
// Writes out what the buffer holds; false when that (or an earlier write) failed.
bool out_flush(OutFile& file);
// Flushes and closes. False when flushing or closing failed (`error` tells why). A file that is
// not open closes successfully.
bool out_close(OutFile& file);
inline bool out_is_open(const OutFile& file) {
  return file.fd >= 0;
}

bool file_exists(const std::string& path);
// True when both names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b);
// Remove and rename return 0 on success, else the errno value.
int file_remove(const std::string& path);
int file_rename(const std::string& from, const std::string& to);
// Swaps two names in one step; kErrorNoExchange where the file system cannot.
constexpr int kErrorNoExchange = -2;
int file_exchange(const std::string& a, const std::string& b);

// The system's text for an errno value (or for kErrorSymbolicLink).
std::string error_text(int error_number);

}  // namespace platform
