// Finding and reading VEX.CFG into the configuration tables and the paths and name formats
// of run_settings.
#pragma once

// The outcome of loading: either the tables are filled (ok), or the program must end with
// exit_code after the loader has printed why.
struct ConfigLoad {
  bool ok;
  int exit_code;
};

constexpr int kExitConfigNotFound = 9;
constexpr int kExitNoMemory = 10;
constexpr int kExitConfigError = 0;  // an error in a definition ends the program with 0

// Looks for VEX.CFG beside the program (program_path is the program's own file, or null when
// unknown: then "/VEX.CFG"), then in the current directory, then in the directory named by
// VEX_CFG, and reads the first that opens. Uses run_settings (first_call, ignore_flags and the
// paths already set from the command line) and fills its paths and name formats.
ConfigLoad load_config(const char* program_path);

// Reads the named file, without the search. Prints "\aVEX.CFG not found\n\n" when it does not
// open.
ConfigLoad load_config_file(const char* path);

// Empties every table and gives the loader's memory back (between loads in tests).
void config_clear();
