#include "platform/vex_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool vex_program_path(char* destination, std::size_t size, const char* argv0) {
  if (size == 0) return false;
  ssize_t got = ::readlink("/proc/self/exe", destination, size - 1);
  if (got > 0 && static_cast<std::size_t>(got) < size - 1) {
    destination[got] = 0;
    return true;
  }
  // Without /proc: argv[0] when it names the program by a path (not just a name looked up
  // in PATH).
  if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr && std::strlen(argv0) < size) {
    std::strcpy(destination, argv0);
    return true;
  }
  destination[0] = 0;
  return false;
}

const char* vex_environment(const char* name) {
  return std::getenv(name);
}
