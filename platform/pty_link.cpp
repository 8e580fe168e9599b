#include "platform/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int pty_create(const char* link_path, std::string* error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return -1;
  }
  const char* slave_name = ptsname(master);
  // Opening and closing the slave once puts the master into the hang-up state that
  // pty_peer_open reads as "nobody has it open"; the raw settings stay with the pair.
  int slave = slave_name != nullptr ? open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios settings{};
  if (slave < 0 || tcgetattr(slave, &settings) != 0) {
    *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (slave >= 0) close(slave);
    close(master);
    return -1;
  }
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  close(slave);
  struct stat info {};
  if (lstat(link_path, &info) == 0 && S_ISLNK(info.st_mode)) unlink(link_path);
  if (symlink(slave_name, link_path) != 0) {
    *error = std::string("cannot link the pseudo-terminal at ") + link_path + ": " +
             std::strerror(errno);
    close(master);
    return -1;
  }
  return master;
}

bool pty_peer_open(int master) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) == 0;
}

void pty_remove_link(const char* link_path) {
  struct stat info {};
  if (lstat(link_path, &info) == 0 && S_ISLNK(info.st_mode)) unlink(link_path);
}
