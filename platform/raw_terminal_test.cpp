#include "platform/raw_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(RawTerminal, SwitchesToRawAndRestores) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(terminal_is_tty(slave));
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  TerminalState state;
  ASSERT_TRUE(terminal_raw(slave, &state));
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  terminal_restore(slave, &state);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(master);
  close(slave);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(terminal_is_tty(fds[0]));
  EXPECT_FALSE(terminal_raw(fds[0], &state));
  terminal_restore(fds[0], &state);  // nothing saved: nothing happens
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
