// vex among other programs: two kill runs at once in one directory, a terminal program that
// still writes the capture, symbolic links planted at the names vex writes, and back-ups of
// captures whose long names begin alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/util/process.h"
#include "tests/vex/vex_test_dir.h"

namespace {

using test_util::ProcessResult;

const std::string kBanner = "[VEX v3.09 (930708) by QX1AAA @QX0BOX.#QX.EU]\n";

// A capture of `entries` entries, each followed by a prompt and a command line, with `tag` in
// every line so that two captures never share a line. `kept` and `killed` receive what a run
// "-k *" keeps and deletes.
std::string capture_of(const std::string& tag, int entries, std::string& kept,
                       std::string& killed) {
  std::string text = "hello " + tag + "\r\n";
  killed = text;
  kept.clear();
  for (int i = 1; i <= entries; ++i) {
    std::string n = std::to_string(i);
    std::string entry = "Msg# " + n + " IBM QX3DEF\r\nDate: 30.06\r\n" + tag + " body " + n +
                        " of the entry, long enough to fill the buffers quickly\r\n";
    std::string excess = "QX2ZZZ de BOX> r " + n + "\r\n" + tag + " listing line " + n + "\r\n";
    text += entry + excess;
    kept += entry;
    killed += excess;
  }
  return text;
}

class VexSharedFiles : public vex_test::VexDirTest {
 protected:
  void SetUp() override { make_dir("vex_shared", vex_test::kSmallConfig); }

  // Starts vex in the test directory without waiting for it; its output goes nowhere.
  pid_t start_vex(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      unsetenv("VEX_CFG");
      std::vector<char*> argv = {const_cast<char*>(VEX_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  static int wait_vex(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Names in the test directory that begin with `prefix`.
  std::vector<std::string> names_from(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
  }

  // Whether this file system grants leases: without them vex cannot tell that another program
  // has the capture open.
  bool leases_work() {
    put("probe", "x");
    int fd = open(at("probe").c_str(), O_RDONLY);
    bool ok = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (ok) fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0) close(fd);
    std::filesystem::remove(at("probe"));
    return ok;
  }
};

const std::string kCloseIt =
    "     Close it there and run VEX again, or write the rest elsewhere with -o.\n";

TEST_F(VexSharedFiles, TwoKillRunsAtOnceKeepTheirOwnText) {
  std::string kept_a, killed_a, kept_b, killed_b;
  const std::string a = capture_of("alpha", 30000, kept_a, killed_a);
  const std::string b = capture_of("bravo", 30000, kept_b, killed_b);
  for (int round = 0; round < 4; ++round) {
    put("a.txt", a);
    put("b.txt", b);
    std::filesystem::remove(at("KILL.VEX"));
    pid_t run_a = start_vex({"a.txt", "-k", "*"});
    pid_t run_b = start_vex({"b.txt", "-k", "*"});
    EXPECT_EQ(wait_vex(run_a), 0) << round;
    EXPECT_EQ(wait_vex(run_b), 0) << round;
    EXPECT_TRUE(get("a.txt") == kept_a) << round;
    EXPECT_TRUE(get("b.txt") == kept_b) << round;
    // Each run's deleted text stays in one piece, whichever run came first.
    std::string killed = get("KILL.VEX");
    EXPECT_TRUE(killed == killed_a + killed_b || killed == killed_b + killed_a) << round;
    EXPECT_EQ(names_from("OUT.VEX"), std::vector<std::string>{}) << round;
  }
}

TEST_F(VexSharedFiles, ACaptureOpenElsewhereIsNotReplaced) {
  if (!leases_work()) GTEST_SKIP() << "this file system grants no leases";
  std::string kept, killed;
  const std::string capture = capture_of("cap", 3, kept, killed);
  put("cap.txt", capture);
  put("KILL.VEX", "older\r\n");
  // The terminal program still has the capture open for appending.
  int writer = open(at("cap.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  ProcessResult r = vex({"cap.txt", "-k", "*"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kBanner +
                       "Deleting excess data between entries from cap.txt.\n"
                       "This may take a while. Please wait...\n");
  EXPECT_EQ(r.err, "\aVEX: 'cap.txt' is open in another program; it is not replaced.\n" + kCloseIt);
  EXPECT_EQ(get("cap.txt"), capture);
  EXPECT_EQ(get("KILL.VEX"), "older\r\n");
  EXPECT_EQ(names_from("OUT.VEX"), std::vector<std::string>{});

  // With -o the capture stays anyway, so the run goes on.
  r = vex({"cap.txt", "-k", "*", "-o", "kept.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(get("kept.txt"), kept);
  EXPECT_EQ(get("KILL.VEX"), "older\r\n" + killed);
  close(writer);

  // Once the other program has closed it, the capture is replaced.
  put("KILL.VEX", "");
  r = vex({"cap.txt", "-k", "*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(get("cap.txt"), kept);
  EXPECT_EQ(get("KILL.VEX"), killed);
}

TEST_F(VexSharedFiles, LinesWrittenWhileAKillRunsAreNeverLost) {
  if (!leases_work()) GTEST_SKIP() << "this file system grants no leases";
  std::string kept, killed;
  const std::string capture = capture_of("cap", 100000, kept, killed);
  // A terminal program that opens the capture for every line it appends keeps writing before,
  // while and after vex runs.
  for (int round = 0; round < 4; ++round) {
    put("cap.txt", capture);
    put("KILL.VEX", "");
    pid_t run = start_vex({"cap.txt", "-k", "*"});
    std::vector<std::string> lines;
    int status = 0, after = 0;
    pid_t done = 0;
    while (after < 20) {
      std::string line =
          "late line " + std::to_string(round) + "." + std::to_string(lines.size()) + "\r\n";
      int writer = open(at("cap.txt").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      close(writer);
      lines.push_back(line);
      if (done == 0) done = waitpid(run, &status, WNOHANG);
      if (done != 0) ++after;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 0 || code == 2) << round;
    // Every line is either still in the capture or, read by vex, in the kept or deleted text.
    const std::string both = get("cap.txt") + get("KILL.VEX");
    std::size_t total = capture.size();
    for (const std::string& line : lines) {
      total += line.size();
      std::size_t at_line = both.find(line);
      EXPECT_TRUE(at_line != std::string::npos && both.find(line, at_line + 1) == std::string::npos)
          << round << ": " << line;
    }
    EXPECT_EQ(both.size(), total) << round;
    EXPECT_EQ(names_from("OUT.VEX"), std::vector<std::string>{}) << round;
  }
}

TEST_F(VexSharedFiles, PlantedSymbolicLinksAreNeverWrittenThrough) {
  std::string kept, killed;
  const std::string capture = capture_of("cap", 2, kept, killed) + "Msg# 3 ALL QX5JKL\r\n" +
                              "Date: 02.07\r\ngo_text. notes.txt\r\nnote line\r\nstop_text.\r\n";
  const std::string refused = "Is a symbolic link, which VEX does not write through";
  struct Case {
    std::string link;  // planted name, pointing at "victim"
    std::vector<std::string> args;
    int exit_code;
    std::string said;  // a whole message vex prints on standard output
    std::string err;   // standard error, whole
  };
  const Case cases[] = {
      {"gen/vex_head.log",
       {"-l", "*"},
       1,
       "\aCan't open header logfile 'gen/vex_head.log' for write ",
       ": " + refused + "\n"},
      {"code/vex_code.log",
       {"-x", "*", "-y"},
       1,
       "\aCan't open logfile 'code/vex_code.log' for write ",
       ": " + refused + "\n"},
      {"code/notes.txt",
       {"-x", "*", "-y"},
       0,
       "\aVEX: " + refused + "\nCan't create 'code/notes.txt'.\n\n",
       ""},
      {"KILL.VEX", {"-k", "*"}, 1, "\aCan't open killfile 'KILL.VEX'.\n", ": " + refused + "\n"},
      {"cap.bak",
       {"-l", "*", "-b"},
       1,
       "\a\nFatal error. Can't write 'cap.bak'! Break.\n",
       ": " + refused + "\n"},
      // A planted OUT.VEX is simply not the kept text's file.
      {"OUT.VEX", {"-k", "*"}, 0, "written back.\n\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    put("cap.txt", capture);
    put("victim", "precious\n");
    std::filesystem::remove(at("KILL.VEX"));
    std::filesystem::remove(at(c.link));
    std::filesystem::create_symlink(at("victim"), at(c.link));
    std::vector<std::string> args = {"cap.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = vex(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(get("victim"), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(at(c.link)));
    EXPECT_FALSE(std::filesystem::is_symlink(at("cap.txt")));
    std::filesystem::remove(at(c.link));
  }
  // The code file that was refused went to the code path's fall-back file.
  EXPECT_EQ(get("code/vex_fail.cod"), "go_text. notes.txt\r\nnote line\r\nstop_text.\r\n");
}

TEST_F(VexSharedFiles, BackupsKeepTheWholeName) {
  std::filesystem::create_directory(at("box"));
  put("box/mailbox_jan.txt", "january\r\n");
  put("box/mailbox_feb.txt", "february\r\n");
  for (const char* name : {"box/mailbox_jan.txt", "box/mailbox_feb.txt"}) {
    ProcessResult r = vex({name, "-l", "*", "-b"});
    EXPECT_EQ(r.exit_code, 0);
    std::string bak = std::string(name).substr(0, std::string(name).size() - 4) + ".bak";
    EXPECT_NE(r.out.find("\n'" + std::string(name) + "' backed up to '" + bak + "'.\n"),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(get("box/mailbox_jan.bak"), "january\r\n");
  EXPECT_EQ(get("box/mailbox_feb.bak"), "february\r\n");
  // A later capture of the same name replaces its own earlier back-up.
  put("box/mailbox_jan.txt", "january again\r\n");
  EXPECT_EQ(vex({"box/mailbox_jan.txt", "-l", "*", "-b"}).exit_code, 0);
  EXPECT_EQ(get("box/mailbox_jan.bak"), "january again\r\n");
  EXPECT_FALSE(test_util::file_exists(at("box/mailbox_jan.txt")));
}

}  // namespace
