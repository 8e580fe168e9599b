// The run behind -l and -x (and -ih): walks the capture, numbers the entries, shows the headers
// of the selected ones or writes each into a file of its own, cuts code files out into files of
// their own, keeps the two logs and prints the statistics.
#pragma once

namespace vex {

struct RunResult {
  int result;     // 0 the capture was processed, 1 a log could not be opened, 2 the capture
  int exit_code;  // -1, or the code the program must end with at once (write error, ...)
};

RunResult run_list_or_extract();

}  // namespace vex
