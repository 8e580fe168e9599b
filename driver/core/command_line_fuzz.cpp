// The command line is outside input: arguments separated by NUL bytes go through the option
// reader and the port and baud parsers behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/core/command_line.h"
#include "driver/core/driver_options.h"
#include "driver/core/zirko_main.h"
#include "driver/ports/port_table.h"

// The layer archives are searched highest first: naming the program's entry pulls in, as for
// the program itself, the higher layers' objects that define the lower layers' up-calls.
int (*volatile whole_program)(int, const char* const*) = &zirko_main;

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
  if (whole_program == nullptr) return 0;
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
