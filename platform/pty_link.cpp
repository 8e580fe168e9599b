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

std::uint32_t pty_bytes_per_second(int master) {
  struct Speed {
    speed_t code;
    std::uint32_t baud;
  };
  static constexpr Speed kSpeeds[] = {
      {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
      {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
      {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
      {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
      {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
      {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
      {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
      {B3500000, 3500000}, {B4000000, 4000000},
  };
  termios settings{};
  if (tcgetattr(master, &settings) != 0) return 0;
  speed_t code = cfgetospeed(&settings);
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.baud / 10;
  return 0;
}
