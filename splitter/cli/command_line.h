// Reading the command line into run_settings.
#pragma once

namespace vex {

struct CommandLine {
  bool help_asked;    // -h was given
  bool no_arguments;  // nothing followed the program name
  int exit_code;      // -1: go on; else end with this code (a value did not fit its field)
};

// Takes the arguments one by one from left to right (argv[0] is the program), printing the
// messages about missing values and second commands. The input name and the first search strings
// keep their case; the selection argument and the callsign are upper-cased.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace vex
