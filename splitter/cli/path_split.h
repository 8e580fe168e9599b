// Splitting a file name into directory, name and extension, the way the names the program builds
// are limited: up to and including the last "/" is the directory, a name of at most 8 characters
// and an extension of at most 3 after the full stop.
#pragma once

#include <string>
#include <string_view>

namespace vex {

struct PathParts {
  std::string directory;  // with its closing "/", or empty
  std::string name;       // at most 8 characters
  std::string extension;  // with its full stop, at most 3 characters after it, or empty
};

PathParts split_path(std::string_view path);

}  // namespace vex
