// Arbitrary -P specifications and -B lists: attaching either succeeds completely or leaves the
// table as it was, and the table always stays within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Lines of the input: each a -P text, the last one the -B list.
  std::string input(reinterpret_cast<const char*>(data), size);
  port_table_clear();
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (start > input.size()) {
      port_apply_baud_list(line.data());
      break;
    }
    std::uint8_t before = port_count;
    int e = port_attach(line.data());
    if (e != kErrNone && port_count != before) std::abort();
    if (e != kErrNone && (e < 0 || e > 16)) std::abort();
  }
  if (port_count > kPortCount || kiss_port_count > kMaxKissPorts ||
      modem_port_count > kMaxModemPorts)
    std::abort();
  for (int i = 0; i < kPortCount; ++i) {
    if ((i < port_count) != (port_table[i].port_kind != kPortNone)) std::abort();
    if (port_info_text(i, 0) == nullptr || port_info_text(i, 1) == nullptr) std::abort();
  }
  return 0;
}
