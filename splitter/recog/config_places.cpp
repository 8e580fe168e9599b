#include "splitter/recog/config_places.h"

#include <cstring>

namespace vex {
namespace {

constexpr const char* kConfigName = "VEX.CFG";

bool set(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// A directory with its closing "/".
std::string directory(const char* path) {
  std::string dir = path;
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::vector<std::string> config_places(const char* program_path, EnvironmentLookup environment) {
  std::vector<std::string> places;
  if (set(program_path)) {
    const char* slash = std::strrchr(program_path, '/');
    std::size_t dir = slash != nullptr ? static_cast<std::size_t>(slash - program_path) + 1 : 0;
    places.push_back(std::string(program_path, dir) + kConfigName);
  } else {
    places.push_back(std::string("/") + kConfigName);
  }
  places.push_back(kConfigName);
  const char* named = environment("VEX_CFG");
  if (set(named)) places.push_back(directory(named) + kConfigName);
  // A relative XDG_CONFIG_HOME is not a configuration directory.
  const char* xdg = environment("XDG_CONFIG_HOME");
  const char* home = environment("HOME");
  if (set(xdg) && xdg[0] == '/') {
    places.push_back(directory(xdg) + "vex/" + kConfigName);
  } else if (set(home)) {
    places.push_back(directory(home) + ".config/vex/" + kConfigName);
  }
  places.push_back(std::string("/etc/vex/") + kConfigName);
  return places;
}

}  // namespace vex
