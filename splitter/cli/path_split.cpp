#include "splitter/cli/path_split.h"

namespace vex {

PathParts split_path(std::string_view path) {
  PathParts parts;
  std::size_t slash = path.rfind('/');
  std::string_view rest = path;
  if (slash != std::string_view::npos) {
    parts.directory = std::string(path.substr(0, slash + 1));
    rest = path.substr(slash + 1);
  }
  std::size_t dot = rest.rfind('.');
  std::string_view name = rest;
  if (dot != std::string_view::npos) {
    name = rest.substr(0, dot);
    parts.extension = std::string(rest.substr(dot, 4));
  }
  parts.name = std::string(name.substr(0, 8));
  return parts;
}

}  // namespace vex
