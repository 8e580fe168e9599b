// The directory a vex test runs in: a VEX.CFG, the three output directories gen/, own/ and
// code/, and vex started there with standard input on /dev/null or fed from a text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/process.h"

namespace vex_test {

// Headers of two lines ("Msg# <n> <board> <sender>", "Date: <dd.mm>"), the prompt
// "<call> de <box>>" and text code files between "go_text. <name>" and "stop_text.".
inline const std::string kSmallConfig =
    "codepath \"code/\"\ngenpath \"gen/\"\nperspath \"own/\"\nmycall \"QX2ZZZ\"\n"
    "prompts\np 0 \"%M de %[^>]>\"\n}\n"
    "header LIST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d %s %s\"\nb 0 \"Msg# %d %s\"\n"
    "s 0 \"Msg# %d %s %s\"\nd 1 \"Date: %s\"\nt 0\nl 2\n}\n"
    "code TEXT\n{\nq 0 \"go_text\"\nf 0 \"go_text. %s\"\nn 0 \"go_text. %s\"\np \"\"\no \"\"\n"
    "1 \"%s\"\n2 \"%s.%02d\"\ne \"stop_text.\"\ni 0\nt 0\nl 1\n}\n";

class VexDirTest : public testing::Test {
 protected:
  void make_dir(const std::string& prefix, const std::string& config) {
    dir_ = test_util::make_temp_dir(prefix);
    put("VEX.CFG", config);
    for (const char* sub : {"gen", "own", "code"})
      std::filesystem::create_directory(dir_ + "/" + sub);
  }
  void TearDown() override { test_util::remove_tree(dir_); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) {
    test_util::write_file(at(name), bytes);
  }
  std::string get(const std::string& name) { return test_util::read_file(at(name)); }

  // Runs vex in the test directory with standard input on /dev/null (no redirection) or fed
  // from `input` (a redirected capture).
  test_util::ProcessResult vex(std::vector<std::string> args, const std::string* input = nullptr) {
    args.insert(args.begin(), VEX_BINARY);
    test_util::ProcessOptions options;
    options.cwd = dir_;
    if (input != nullptr) {
      options.stdin_data = *input;
    } else {
      options.stdin_is_devnull = true;
    }
    options.unset_env = {"VEX_CFG"};
    return test_util::run_process(args, options);
  }

  std::string dir_;
};

}  // namespace vex_test
