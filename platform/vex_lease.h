// Whether another program has a file open, and whether one opens or changes it while the
// splitter reads it: a write lease on the splitter's own descriptor (the kernel refuses one while
// anyone else has the file open, and signals when someone opens or truncates it later), and the
// file's size and change time for file systems that have no leases.
#pragma once

#include <cstdint>

namespace platform {

enum class LeaseState {
  Held,           // nobody else has the file open; an open by anyone is noticed from now on
  OpenElsewhere,  // another descriptor of the file is open somewhere
  Unavailable,    // no lease here (not the file's owner, or a file system without leases)
};

// Takes a write lease on `fd` (a file opened for reading by this process only).
LeaseState lease_take(int fd);
// True once someone else opened or truncated the leased file.
bool lease_broken();
// Gives the lease back; the other program's open then goes on.
void lease_release(int fd);

// What a writer changes: the size and the modification time.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t modified_ns = -1;
};
FileStamp file_stamp(int fd);
inline bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns;
}

}  // namespace platform
