// Where VEX.CFG is looked for, in order; the first name that opens is read.
#pragma once

#include <string>
#include <vector>

namespace vex {

// The environment as the search reads it: the value of a variable, or null when unset.
using EnvironmentLookup = const char* (*)(const char* name);

// The names to try, given the program's own path (null or empty when unknown):
// 1. VEX.CFG beside the program (/VEX.CFG when its path is unknown);
// 2. VEX.CFG in the current directory;
// 3. VEX.CFG in the directory $VEX_CFG names, when it is set and not empty;
// 4. the user's configuration directory: $XDG_CONFIG_HOME/vex/VEX.CFG, or
//    $HOME/.config/vex/VEX.CFG when XDG_CONFIG_HOME is unset, empty or not an absolute path;
// 5. /etc/vex/VEX.CFG.
std::vector<std::string> config_places(const char* program_path, EnvironmentLookup environment);

}  // namespace vex
