#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

std::string runtime_dir_path() {
  const char* own = std::getenv("ZIRKO_RUNTIME_DIR");
  if (own != nullptr && own[0] != '\0') return absolute(own);
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] != '\0') return absolute(std::string(xdg) + "/zirko");
  return "/tmp/zirko-" + std::to_string(getuid());
}

bool runtime_dir_prepare(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create the runtime directory " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat link_info {};
  struct stat info {};
  if (lstat(path.c_str(), &link_info) != 0 || stat(path.c_str(), &info) != 0) {
    *error = "cannot use the runtime directory " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = "the runtime directory " + path + " is not a directory";
    return false;
  }
  // A symbolic link planted by someone else would hand them the sockets.
  if (info.st_uid != getuid() || link_info.st_uid != getuid()) {
    *error = "the runtime directory " + path + " belongs to another user; set ZIRKO_RUNTIME_DIR" +
             " to a directory of your own";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = "the runtime directory " + path + " may be written by other users; make it private" +
             " (chmod 700) or set ZIRKO_RUNTIME_DIR";
    return false;
  }
  return true;
}
