// The host-stream settings are outside input: two values separated by a NUL byte go to
// ZIRKO_HOST_SOCKET and ZIRKO_HOST_TCP and through their reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/core/stream_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string values[2];
  int which = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (++which == 2) break;
    } else {
      values[which] += static_cast<char>(data[i]);
    }
  }
  setenv("ZIRKO_HOST_SOCKET", values[0].c_str(), 1);
  setenv("ZIRKO_HOST_TCP", values[1].c_str(), 1);
  StreamHostSettings settings;
  std::string error;
  if (stream_host_read_settings("/run/zirko", &settings, &error) && !settings.tcp_address.empty() &&
      (settings.tcp_port < 1 || settings.tcp_port > 65535))
    std::abort();
  return 0;
}
