// Asking before an existing code file is replaced.
#pragma once

#include <string>

namespace vex {

// While `path` names an existing file, asks whether to overwrite it, overwrite it and all later
// ones, skip it, or take a new name (which replaces `path`). Returns false when the file is to
// be skipped. `code_path` is the directory a new bare name goes to; `prefix` starts the question
// ("TEXTPACK-").
bool ask_before_overwrite(std::string& path, const std::string& code_path,
                          const std::string& prefix);

}  // namespace vex
