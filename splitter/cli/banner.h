// The program's banner and its paged help text.
#pragma once

namespace vex {

// The colour box on a terminal, one line when standard output is redirected.
void print_banner(bool output_redirected);
// The help table, pausing after each screenful while standard output is a terminal.
void print_help(bool output_redirected);

}  // namespace vex
