// Moving the capture aside after a successful list or extract run.
#pragma once

#include <string>

namespace vex {

// The name -b gives: the input's directory and name (cut to 8 characters) with ".bak".
std::string backup_name_for(const std::string& input_name);

// Copies the input to the backup name (replacing an existing file) and deletes the input only
// once the copy is complete. Returns 0, or the exit code after its message.
int make_backup_copy(const std::string& input_name, const std::string& backup_name);

}  // namespace vex
