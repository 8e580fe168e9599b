#include "driver/core/zirko_main.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/core/command_line.h"
#include "driver/core/driver_options.h"
#include "driver/core/residency.h"
#include "driver/core/resident_client.h"
#include "driver/core/startup_errors.h"
#include "driver/core/terminal_mode.h"
#include "driver/core/unload.h"
#include "driver/core/usage_text.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"

namespace {

// -T and -U talk to a driver in the runtime directory, which must be as safe as for an install.
void use_runtime_dir() {
  runtime_dir = runtime_dir_path();
  std::string reason;
  if (!runtime_dir_prepare(runtime_dir, &reason)) {
    console_text(("\nError: " + reason + "\r\n").c_str());
    std::exit(1);
  }
}

}  // namespace

int zirko_main(int argc, const char* const* argv) {
  ignore_broken_pipes();
  driver_options_reset();
  port_table_clear();
  StartAction action = StartAction::Install;
  int error = read_command_line(argc - 1, argv + 1, &action);
  if (error != kErrNone) fatal_error(error);
  switch (action) {
    case StartAction::Help:
      show_usage();
      return 0;
    case StartAction::Terminal:
      use_runtime_dir();
      return terminal_mode();
    case StartAction::Unload:
      use_runtime_dir();
      return unload_driver();
    case StartAction::Install:
      break;
  }
  const char* foreground = env_value("ZIRKO_FOREGROUND");
  return install(foreground != nullptr && std::strcmp(foreground, "1") == 0);
}
