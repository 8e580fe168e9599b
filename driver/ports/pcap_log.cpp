#include "driver/ports/pcap_log.h"

#include <cstdio>
#include <string>

#include "driver/ports/option_number.h"
#include "driver/ports/port_upcalls.h"
#include "platform/pcap_file.h"

namespace {

PcapFile log_file;
bool running = false;

}  // namespace

int pcap_log_check(char* detail, std::size_t size) {
  std::uint64_t limit = 0;
  if (pcap_setting() != nullptr && !pcap_size_setting(&limit)) {
    std::snprintf(detail, size, "ZIRKO_PCAP_SIZE: not a number of kilobytes from 16 to 4194304");
    return kErrPortNotPresent;
  }
  return kErrNone;
}

int pcap_log_start(char* detail, std::size_t size) {
  const char* path = pcap_setting();
  if (path == nullptr) return kErrNone;
  std::uint64_t limit = 0;
  std::string problem;
  if (!pcap_size_setting(&limit) || !pcap_open(&log_file, path, limit, &problem)) {
    std::snprintf(detail, size, "pcap log: %s", problem.c_str());
    return kErrPortNotPresent;
  }
  running = true;
  char text[600];
  std::snprintf(text, sizeof text, "pcap log %s", path);
  port_log(text);
  return kErrNone;
}

void pcap_log_stop() {
  pcap_close(&log_file);
  running = false;
}

bool pcap_log_running() {
  return running;
}

void pcap_log_frame(int port, const std::uint8_t* frame, std::size_t length, bool sent) {
  if (!running) return;
  std::uint8_t record[400];
  if (length > sizeof record - 1) length = sizeof record - 1;
  record[0] = static_cast<std::uint8_t>(((sent ? port + 8 : port) & 0x0F) << 4);
  for (std::size_t i = 0; i < length; ++i) record[i + 1] = frame[i];
  std::string problem;
  if (pcap_write(&log_file, record, length + 1, &problem)) return;
  running = false;
  char text[600];
  std::snprintf(text, sizeof text, "pcap log stopped: %s", problem.c_str());
  port_log(text);
}
