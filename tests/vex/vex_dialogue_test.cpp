// The questions vex asks on a terminal: the paged help and the overwrite dialogue, driven
// through a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/process.h"
#include "tests/vex/vex_test_dir.h"

namespace {

const std::string& kConfig = vex_test::kSmallConfig;

const std::string kHead1 = "Msg# 1 ALL QX3DEF\r\nDate: 30.06\r\n";
const std::string kHead2 = "Msg# 2 ALL QX4GHI\r\nDate: 01.07\r\n";
const std::string kCode = "go_text. notes.txt\r\nnote line\r\nstop_text.\r\n";
const std::string kPrompt = "QX2ZZZ de BOX> r 2\r\n";
const std::string kCapture = kHead1 + kCode + kPrompt + kHead2 + kCode;
const std::string kOld = "old notes\n";
const std::string kQuestion =
    "\a\nTEXT-file 'code/notes.txt' already exists.\nOverwrite? [y(es)/n(o)/a(lways)/s(kip)] ";

// The terminal turns each line feed into carriage return and line feed.
std::string on_terminal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string as_written(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

class VexDialogue : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_util::make_temp_dir("vex_dialogue");
    test_util::write_file(dir_ + "/VEX.CFG", kConfig);
    test_util::write_file(dir_ + "/cap.txt", kCapture);
    for (const char* sub : {"gen", "own", "code"})
      std::filesystem::create_directory(dir_ + "/" + sub);
    test_util::write_file(dir_ + "/code/notes.txt", kOld);
  }
  void TearDown() override { test_util::remove_tree(dir_); }

  test_util::PtyProcess start(const std::vector<std::string>& args, int rows = 25) {
    std::vector<std::string> argv = {VEX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    test_util::ProcessOptions options;
    options.cwd = dir_;
    options.unset_env = {"VEX_CFG"};
    return test_util::pty_spawn(argv, options, rows, 80);
  }

  // Waits for `needle` (as the program wrote it) and answers with `keys`.
  void answer(test_util::PtyProcess& p, std::string& seen, const std::string& needle,
              const std::string& keys) {
    std::string got = test_util::pty_read_until(p, seen, on_terminal(needle));
    ASSERT_NE(as_written(got).find(needle), std::string::npos) << as_written(got);
    test_util::pty_write(p, keys);
  }

  std::string finish(test_util::PtyProcess& p, std::string& seen, int& exit_code) {
    exit_code = test_util::pty_wait(p, seen);
    return as_written(seen);
  }

  std::string file(const std::string& name) { return test_util::read_file(dir_ + "/" + name); }

  std::string dir_;
};

TEST_F(VexDialogue, YesReplacesTheFile) {
  auto p = start({"cap.txt", "-x", "1"});
  std::string seen;
  answer(p, seen, kQuestion, "y");
  int code;
  std::string out = finish(p, seen, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find(kQuestion + "y\n\nTEXT-extracting: code/notes.txt\n\n"), std::string::npos)
      << out;
  EXPECT_EQ(file("code/notes.txt"), kCode);
}

TEST_F(VexDialogue, NoAsksForANewName) {
  test_util::write_file(dir_ + "/code/other.txt", kOld);
  auto p = start({"cap.txt", "-x", "1"});
  std::string seen;
  answer(p, seen, kQuestion, "n");
  const std::string ask_name = "n\n\nPlease enter new name (max 12 chars): ";
  // The new name exists as well: the question comes again for it.
  answer(p, seen, ask_name, "other.txt\n");
  const std::string again =
      "\a\nTEXT-file 'code/other.txt' already exists.\nOverwrite? [y(es)/n(o)/a(lways)/s(kip)] ";
  answer(p, seen, again, "n");
  answer(p, seen, ask_name + "other.txt\n\n" + again + ask_name, "  fresh.txt and more\n");
  int code;
  std::string out = finish(p, seen, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find(kQuestion + ask_name + "other.txt\n\n" + again + ask_name +
                     "  fresh.txt and more\n\nTEXT-extracting: code/fresh.txt\n\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(file("code/notes.txt"), kOld);
  EXPECT_EQ(file("code/other.txt"), kOld);
  EXPECT_EQ(file("code/fresh.txt"), kCode);
}

TEST_F(VexDialogue, SkipLeavesTheCodeTextInTheEntry) {
  auto p = start({"cap.txt", "-x", "1"});
  std::string seen;
  answer(p, seen, kQuestion, "S");
  int code;
  std::string out = finish(p, seen, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find(kQuestion + "s\nOK, 'code/notes.txt' not extracted\n\n"), std::string::npos)
      << out;
  EXPECT_EQ(file("code/notes.txt"), kOld);
  EXPECT_EQ(file("gen/all01.630"), kHead1 + kCode);
}

TEST_F(VexDialogue, AlwaysStopsAskingForTheRestOfTheRun) {
  auto p = start({"cap.txt", "-x", "*"});
  std::string seen;
  answer(p, seen, kQuestion, "A");
  int code;
  std::string out = finish(p, seen, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find(kQuestion + "a\nOK, always overwrite.\n\nTEXT-extracting: code/notes.txt\n\n"),
            std::string::npos)
      << out;
  // The second entry's code file replaced the first one's without a question.
  EXPECT_EQ(out.find(kQuestion), out.rfind(kQuestion));
  EXPECT_EQ(file("code/notes.txt"), kCode);
  EXPECT_EQ(file("gen/all02.701"), kHead2 + "\r\n*** Contents: see file 'code/notes.txt' ***\r\n");
}

TEST_F(VexDialogue, HelpPausesAfterAScreenful) {
  // On a terminal of 20 rows the help stops before its 15th entry (the banner took 4 lines),
  // then after 19 more; a function key counts as one key.
  auto p = start({}, 20);
  std::string seen;
  const std::string pause = "Press any key to continue....\r";
  const std::string wipe = pause + std::string(29, ' ') + "\r";
  answer(p, seen, "=========\n" + pause, "\x1b[A");
  answer(p, seen, "-iap        Ignore all paths defined in VEX.CFG.\n" + pause, "q");
  int code;
  std::string out = finish(p, seen, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Commands:\n=========\n" + wipe + "-l List    | <-- Commands"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("-iap        Ignore all paths defined in VEX.CFG.\n" + wipe +
                     "-y          Don't ask for overwrite.\n\n"
                     "Additional info: see manual. 73s, Quill. :-)\n"),
            std::string::npos)
      << out;
}

}  // namespace
