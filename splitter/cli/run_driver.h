// The program from start to end: banner, command line, help, selection, VEX.CFG, one run, and
// the backup of the capture.
#pragma once

namespace vex {

// Returns the program's exit code.
int vex_main(int argc, const char* const* argv);

}  // namespace vex
