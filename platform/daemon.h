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
