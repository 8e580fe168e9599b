// The run behind -k: every byte of the capture goes either to the kept text or to KILL.VEX.
// Selected entries are deleted (selective mode), or with "*" the excess data between entries
// (excess mode). Without -o the kept text then replaces the capture.
#pragma once

namespace vex {

// Returns the exit code: 0 when the capture was processed, 1 when KILL.VEX cannot be opened or a
// write failed, 2 when the capture or the output cannot be opened.
int run_kill();

}  // namespace vex
