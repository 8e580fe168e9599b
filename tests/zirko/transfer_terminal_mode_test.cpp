// Two drivers on a KISS null-modem line, each with a user typing in terminal mode on its pty:
// connect, lines of text each way shown exactly as typed, disconnect.
#include <random>

#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

// Lines of printable text of varied length, an empty one among them.
std::vector<std::string> text_lines(int count, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(i) + ":";
    int length = static_cast<int>(generator() % 200);
    for (int k = 0; k < length; ++k) line += static_cast<char>(0x20 + generator() % 95);
    lines.push_back(i == count / 2 ? "" : line);
  }
  return lines;
}

// The user types the lines; the other side's screen shows each with CR LF.
void type_lines(HostProgram& from, std::string& from_screen, HostProgram& to,
                std::string& to_screen, const std::vector<std::string>& lines) {
  std::string typed, shown;
  for (const std::string& l : lines) {
    typed += l + "\r";
    shown += l + "\r\n";
  }
  from_screen.clear();
  to_screen.clear();
  from.write_bytes(typed);
  from.screen_until(from_screen, shown);
  EXPECT_EQ(from_screen, shown) << "the echo";
  to.screen_until(to_screen, shown, 120000);
  EXPECT_EQ(to_screen, shown);
}

TEST_F(DriverPair, TerminalModeUsersExchangeLinesOverAConnection) {
  // Lines go one way at a time, so every burst waits for the delayed acknowledgement (T2):
  // a short T2 from the init file keeps the exchange quick.
  test_util::write_file(base + "/quick.ini", "@T2 10\r\n");
  ASSERT_TRUE(start_pair({"-F" + base + "/quick.ini"}));
  HostProgram a, b;
  ASSERT_TRUE(a.open_pty(dir_a + "/tnc"));
  ASSERT_TRUE(b.open_pty(dir_b + "/tnc"));
  std::string sa, sb;

  a.write_bytes("\x1bI KA1AAA\r\x1bS 1\r");
  a.screen_until(sa, "NOT CONNECTED *\r\n");
  EXPECT_EQ(sa, "* I KA1AAA\r\n* S 1\r\n* CHANNEL NOT CONNECTED *\r\n");
  b.write_bytes("\x1bI KB2BBB\r\x1bS 1\r");
  b.screen_until(sb, "NOT CONNECTED *\r\n");
  EXPECT_EQ(sb, "* I KB2BBB\r\n* S 1\r\n* CHANNEL NOT CONNECTED *\r\n");

  sa.clear();
  sb.clear();
  a.write_bytes(
      "\x1b"
      "C KB2BBB\r");
  a.screen_until(sa, " *\a\r\n", 60000);
  EXPECT_EQ(sa, "* C KB2BBB\r\n\r\n* (1) CONNECTED to KB2BBB *\a\r\n");
  b.screen_until(sb, " *\a\r\n", 60000);
  EXPECT_EQ(sb, "\r\n* (1) CONNECTED to KA1AAA *\a\r\n");

  type_lines(a, sa, b, sb, text_lines(40, 1));
  type_lines(b, sb, a, sa, text_lines(40, 2));

  sa.clear();
  sb.clear();
  a.write_bytes(
      "\x1b"
      "D\r");
  a.screen_until(sa, " *\a\r\n", 60000);
  EXPECT_EQ(sa, "* D\r\n\r\n* (1) DISCONNECTED fm KB2BBB *\a\r\n");
  b.screen_until(sb, " *\a\r\n", 60000);
  EXPECT_EQ(sb, "\r\n* (1) DISCONNECTED fm KA1AAA *\a\r\n");
}

}  // namespace
}  // namespace zirko_test
