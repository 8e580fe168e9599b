// Whatever the capture holds, a kill run loses nothing and duplicates nothing: every byte of
// the capture lands in exactly one of the kept text and KILL.VEX, in its order.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/util/process.h"

namespace {

const std::string kConfig =
    "mycall \"QX2ZZZ\"\n"
    "prompts\np 0 \"%M de %[^>]>\"\np 1 \"BOX>\"\n}\n"
    "header LIST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d %s %s\"\nh 1 \"Date: %s|~\"\nb 0 \"Msg# %d %s\"\n"
    "s 0 \"Msg# %d %s %s\"\nd 1 \"Date: %s\"\nt 0\nl 2\ncut 1 \"more>\"\n"
    "cut 0 \"-- %d%% --%[^~]\"\n}\n"
    "header FROM\n{\nq 0 \"From: \"\nh 0 \"From: %s\"\nb 1 \"To: %[^@]\"\ns 0 \"From: %s\"\n"
    "d 2 \"%6s\"\nt 3\nl 3\np 1 \"NET>\"\n}\n";

// Whether `kept` and `killed` interleave to `capture` (each byte taken once, order kept).
bool interleave(const std::string& capture, const std::string& kept, const std::string& killed) {
  if (kept.size() + killed.size() != capture.size()) return false;
  std::vector<char> row(killed.size() + 1), next(killed.size() + 1);
  // row[j]: the first i bytes of kept and j bytes of killed make the first i + j of capture.
  row[0] = 1;
  for (std::size_t j = 1; j <= killed.size(); ++j)
    row[j] = row[j - 1] && killed[j - 1] == capture[j - 1];
  for (std::size_t i = 1; i <= kept.size(); ++i) {
    next[0] = row[0] && kept[i - 1] == capture[i - 1];
    for (std::size_t j = 1; j <= killed.size(); ++j) {
      char c = capture[i + j - 1];
      next[j] = (row[j] && kept[i - 1] == c) || (next[j - 1] && killed[j - 1] == c);
    }
    row.swap(next);
  }
  return row[killed.size()] != 0;
}

std::string random_capture(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* boards[] = {"IBM", "ALL", "IBMPC", "QX2ZZZ", "KEPS"};
  std::string text;
  int lines = pick(40);
  for (int k = 0; k < lines; ++k) {
    std::string end = pick(6) == 0 ? "\n" : "\r\n";
    switch (pick(13)) {
      case 0:
      case 1:
        text += "Msg# " + std::to_string(pick(9)) + " " + boards[pick(5)] + " QX3DEF" + end;
        text += pick(3) == 0 ? end : "Date: 30.06" + end;
        break;
      case 2:
        text += "From: QX4GHI @QX9NET" + end + "To: " + boards[pick(5)] + "@EU" + end +
                "930706/0915" + end;
        break;
      case 3:
        text += "QX2ZZZ de BOX> r 1" + end;
        break;
      case 4:
        text += pick(2) ? "BOX>" : "NET>";
        break;
      case 5: {
        std::string junk;
        for (int n = pick(40); n > 0; --n) junk += static_cast<char>(rng());
        text += junk;
        break;
      }
      case 6:
        text += std::string(pick(600) + 1, 'x') + end;
        break;
      case 7:
        text += end;
        break;
      case 8:
        text += std::string("a\0b", 3) + end;
        break;
      case 9: {
        // A page prompt with an answer, text or a header behind it.
        const char* behind[] = {"", "C", "CC", "Msg# 3 IBM QX3DEF", "BOX>"};
        text += std::string(pick(2) ? "more>" : "-- 40% --") + behind[pick(5)] + end;
        break;
      }
      default:
        text += "text line " + std::to_string(k) + end;
    }
  }
  if (pick(4) == 0 && !text.empty()) text.pop_back();
  return text;
}

TEST(VexKillProperty, EveryByteLandsExactlyOnce) {
  std::string dir = test_util::make_temp_dir("vex_kill_property");
  test_util::write_file(dir + "/VEX.CFG", kConfig);
  std::mt19937 rng(20240601);
  const std::vector<std::vector<std::string>> commands = {
      {"-k", "*"}, {"-k", "2,4-6"}, {"-k", "ibm"}, {"-k", "all", "qx3"}, {"-k", "*", "-ih"}};
  for (int round = 0; round < 120; ++round) {
    std::string capture = random_capture(rng);
    const std::vector<std::string>& command = commands[round % commands.size()];
    test_util::write_file(dir + "/cap.txt", capture);
    std::filesystem::remove(dir + "/KILL.VEX");
    std::vector<std::string> argv = {VEX_BINARY, "cap.txt"};
    argv.insert(argv.end(), command.begin(), command.end());
    if (round % 2 == 0) {
      argv.push_back("-o");
      argv.push_back("kept.txt");
    }
    test_util::ProcessOptions options;
    options.cwd = dir;
    options.stdin_is_devnull = true;
    options.unset_env = {"VEX_CFG"};
    test_util::ProcessResult r = test_util::run_process(argv, options);
    ASSERT_EQ(r.exit_code, 0) << "round " << round << r.out << r.err;
    std::string kept = test_util::read_file(dir + (round % 2 == 0 ? "/kept.txt" : "/cap.txt"));
    std::string killed = test_util::read_file(dir + "/KILL.VEX");
    ASSERT_TRUE(interleave(capture, kept, killed))
        << "round " << round << ": " << capture.size() << " bytes, kept " << kept.size()
        << ", killed " << killed.size();
    if (round % 2 == 0) {
      ASSERT_EQ(test_util::read_file(dir + "/cap.txt"), capture);
    }
  }
  test_util::remove_tree(dir);
}

}  // namespace
