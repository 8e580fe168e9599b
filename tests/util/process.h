// Running the built programs as child processes, for the end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_util {

struct ProcessResult {
  int exit_code = -1;  // exit status, or 128 + signal number when killed by a signal
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
};

struct ProcessOptions {
  std::string cwd;                // empty: the test's own directory
  std::string stdin_data;         // fed to standard input, then closed
  bool stdin_is_devnull = false;  // standard input from /dev/null instead
  std::vector<std::pair<std::string, std::string>>
      env;                             // set (or, with an empty value, kept empty)
  std::vector<std::string> unset_env;  // removed from the environment
  int timeout_seconds = 30;            // killed after this; exit_code then 137
};

// Runs argv[0] with the arguments argv[1..] and waits for it to end.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A child on a pseudo-terminal: standard input, output and error are the pty's slave side.
struct PtyProcess {
  int pid = -1;
  int master = -1;
};

PtyProcess pty_spawn(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                     int rows = 25, int cols = 80);
// Reads from the pty until `needle` has appeared in the collected output or the timeout passed;
// returns everything read so far (also on timeout).
std::string pty_read_until(PtyProcess& p, std::string& collected, const std::string& needle,
                           int timeout_ms = 5000);
void pty_write(PtyProcess& p, const std::string& bytes);
// Reads what is left, waits for the child and returns its exit code (as run_process does).
int pty_wait(PtyProcess& p, std::string& collected, int timeout_seconds = 30);

// A fresh empty directory below the system's temporary directory; removed by remove_tree.
std::string make_temp_dir(const std::string& prefix);
void remove_tree(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// How often needle stands in text, counting non-overlapping occurrences.
int count_of(const std::string& text, const std::string& needle);

// A TCP listener on 127.0.0.1:port (address reuse on, backlog 1); -1 if it cannot be made.
int listen_loopback(int port);

}  // namespace test_util
