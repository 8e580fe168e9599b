#include "driver/core/unload.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/core/driver_options.h"
#include "driver/core/resident_client.h"
#include "driver/core/resident_entry.h"
#include "driver/core/startup_errors.h"
#include "platform/console.h"
#include "platform/local_socket.h"
#include "platform/process.h"

namespace {
constexpr int kGoneWaitMs = 5000;
}

int unload_driver() {
  if (!find_resident(false)) fatal_error(kErrNotLoaded);
  if (call_resident(0xFE00) != kInterfaceVersion) {
    resident_disconnect();
    fatal_error(kErrBadVersion);
  }
  call_resident(0xFF00);
  resident_disconnect();
  // The driver is gone once its socket is: wait for it, as a release of its memory would.
  std::string path = vector_socket_path(driver_options.api_vector);
  std::int64_t deadline = monotonic_ms() + kGoneWaitMs;
  while (path_exists(path.c_str())) {
    if (monotonic_ms() > deadline) {
      console_text(("\nError: the driver at " + path + " did not stop\r\n").c_str());
      std::exit(1);
    }
    sleep_ms(10);
  }
  if (driver_options.show_messages) console_text("\nZIRKO unloaded\r\n");
  return 0;
}
