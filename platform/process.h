// Small facts and waits of the running process.
#pragma once

#include <cstdint>

int process_id();
unsigned user_id();
// Monotonic time in milliseconds (never wall-clock time).
std::int64_t monotonic_ms();
void sleep_ms(int ms);
// Whether a process with this id still exists.
bool process_alive(int pid);
// Writing to a closed socket or pipe gives an error instead of ending the program.
void ignore_broken_pipes();
// Blocks SIGTERM and SIGINT and returns a descriptor that becomes readable when one of them
// arrives (-1 on failure); signal_take reads it and returns the signal number.
int terminate_signal_fd();
int signal_take(int fd);
