// A pcap capture file that the driver appends frames to: the classic pcap format with
// microsecond time stamps and link type 202 (AX.25 with a one-byte KISS header). Each frame is
// one write, so what is in the file is always whole records ("flushed per frame").
//
// The file is opened safely: never through a symbolic link, only a regular file of this user,
// mode 0600. An existing file is appended to when it is a pcap file of this link type and
// refused otherwise. When the next record would make the file larger than its limit, it is
// renamed to PATH.1 (replacing an older one) and a new file is started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::uint32_t kPcapLinkAx25Kiss = 202;
constexpr std::size_t kPcapHeaderBytes = 24;
constexpr std::size_t kPcapRecordHeaderBytes = 16;

struct PcapFile {
  int fd = -1;
  std::string path;
  std::uint64_t size = 0;   // bytes in the current file
  std::uint64_t limit = 0;  // bytes at which the file is rotated
};

// ZIRKO_PCAP: the path of the log; nullptr when unset or empty.
const char* pcap_setting();
// ZIRKO_PCAP_SIZE: the limit in kilobytes, 16 to 4194304 (4 GB), default 16384 (16 MB); false
// when it is set to anything else.
bool pcap_size_setting(std::uint64_t* bytes);

// False with `problem` when the file cannot be opened as described above.
bool pcap_open(PcapFile* f, const char* path, std::uint64_t limit, std::string* problem);
// Appends one record (the data with the time stamp of now); rotates first when needed. False
// with `problem` when the record could not be written whole: the file then ends after the
// last whole record, and the log is closed.
bool pcap_write(PcapFile* f, const std::uint8_t* data, std::size_t count, std::string* problem);
void pcap_close(PcapFile* f);
