#include "platform/daemon.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kMostInherited = 64;
int inherited[kMostInherited];
int inherited_count = 0;

}  // namespace

void daemon_note_inherited() {
  inherited_count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != 0 || fd <= 2 || fd == own) continue;
    if (inherited_count < kMostInherited) inherited[inherited_count++] = static_cast<int>(fd);
  }
  closedir(dir);
}

int daemon_fork(int* report_fd) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(pipe_fds[0]);
    *report_fd = pipe_fds[1];
  } else {
    close(pipe_fds[1]);
    *report_fd = pipe_fds[0];
  }
  return pid;
}

bool daemon_detach() {
  if (setsid() < 0) return false;
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) return false;
  for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
  if (null_fd > 2) close(null_fd);
  for (int i = 0; i < inherited_count; ++i) close(inherited[i]);
  inherited_count = 0;
  return true;
}

bool daemon_report(int report_fd, int code) {
  unsigned char byte = static_cast<unsigned char>(code);
  long n;
  do n = write(report_fd, &byte, 1);
  while (n < 0 && errno == EINTR);
  return n == 1;
}

int daemon_wait_report(int report_fd, int child_pid) {
  unsigned char byte = 0;
  long n;
  do n = read(report_fd, &byte, 1);
  while (n < 0 && errno == EINTR);
  if (n == 1) return byte;
  int status = 0;
  waitpid(child_pid, &status, 0);
  return -1;
}

int daemon_lock_dir(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r;
  do r = flock(fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void daemon_unlock_dir(int lock_fd) {
  if (lock_fd < 0) return;
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
}
