// The command line is outside input: arguments separated by NUL bytes go through the option
// reader and the port and baud parsers behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/core/command_line.h"
#include "driver/core/driver_options.h"
#include "driver/ports/port_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  driver_options_reset();
  port_table_clear();
  StartAction action;
  int error = read_command_line(static_cast<int>(argv.size()), argv.data(), &action);
  if (error == -1 && action == StartAction::Install) {
    char* list = driver_options.baud_list;
    port_apply_baud_list(list);
  }
  return 0;
}
