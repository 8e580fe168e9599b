// Going resident: the driver forks; the child detaches and becomes the daemon, the parent
// waits until the child reports that it runs (or why it could not start).
#pragma once

// Forks. Returns the child's pid in the parent and 0 in the child, -1 on failure. `report_fd`
// is the reading end of the report pipe in the parent and the writing end in the child.
int daemon_fork(int* report_fd);
// Notes the descriptors the program was started with beyond the standard streams (a shell's or a
// test harness's pipes); called first thing, before the program opens anything itself.
void daemon_note_inherited();
// In the child: a session of its own, standard streams on /dev/null, and the noted inherited
// descriptors closed, so that a resident driver holds no pipe of whoever started it.
bool daemon_detach();
// The child's report: a code 0 to 254 (its meaning is the caller's).
bool daemon_report(int report_fd, int code);
// The parent's wait for the report; -1 when the child ended without one. Reaps a child that
// has exited.
int daemon_wait_report(int report_fd, int child_pid);

// An exclusive lock on the directory `dir`, waiting while another process holds it: installs
// hold it from their search for a resident copy until their driver listens on its vector, so
// that two of them never both find the vector free. Returns the descriptor that holds it
// (inherited by a forked child, which then holds it too) or -1.
int daemon_lock_dir(const char* dir);
// Gives the lock up for every process that holds it through this descriptor, and closes it.
void daemon_unlock_dir(int lock_fd);
