#include "driver/core/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver/core/driver_options.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"

namespace {

int read(std::vector<const char*> args, StartAction* action = nullptr) {
  driver_options_reset();
  port_table_clear();
  StartAction ignored;
  return read_command_line(static_cast<int>(args.size()), args.data(), action ? action : &ignored);
}

TEST(CommandLine, NoOptionsKeepTheDefaults) {
  StartAction action;
  EXPECT_EQ(read({}, &action), kErrNone);
  EXPECT_EQ(action, StartAction::Install);
  EXPECT_EQ(driver_options.api_vector, 0xFD);
  EXPECT_EQ(driver_options.buffer_count, 600);
  EXPECT_EQ(driver_options.channel_count, 10);
  EXPECT_TRUE(driver_options.show_messages);
  EXPECT_TRUE(driver_options.blink);
  EXPECT_TRUE(driver_options.loopback);
  EXPECT_FALSE(driver_options.show_dcd);
  EXPECT_FALSE(driver_options.disk_wait);
  EXPECT_FALSE(driver_options.drsi_api);
  EXPECT_EQ(driver_options.click_source, 4);
  EXPECT_STREQ(driver_options.init_file_name, "");
  EXPECT_EQ(port_count, 0);
}

TEST(CommandLine, ErrorsOfTheOptions) {
  struct Case {
    std::vector<const char*> args;
    int error;
  } cases[] = {
      {{"COM1"}, kErrInvalidOption},    {{"-"}, kErrInvalidOption},
      {{""}, kErrInvalidOption},        {{"-DQ"}, kErrInvalidOption},
      {{"-NX"}, kErrInvalidOption},     {{"-A"}, kErrInvalidOption},
      {{"-Z"}, kErrInvalidOption},      {{"-1"}, kErrInvalidOption},
      {{"-I3F"}, kErrInterruptRange},   {{"-I100"}, kErrInterruptRange},
      {{"-I"}, kErrInterruptRange},     {{"-IG0"}, kErrNumberFormat},
      {{"-BU0"}, kErrNumberFormat},     {{"-BU12A"}, kErrNumberFormat},
      {{"-BU70000"}, kErrNumberFormat}, {{"-CH0"}, kErrNumberFormat},
      {{"-CX"}, kErrNumberFormat},      {{"-PCOM5"}, kErrInvalidPort},
      {{"-PCOM0"}, kErrNumberFormat},   {{"-N", "-Q"}, kErrInvalidOption},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.args), c.error) << c.args[0];
  }
}

TEST(CommandLine, OptionsSetTheirFields) {
  EXPECT_EQ(read({"-i40"}), kErrNone) << "arguments are upper-cased";
  EXPECT_EQ(driver_options.api_vector, 0x40);
  EXPECT_EQ(read({"-IfF"}), kErrNone);
  EXPECT_EQ(driver_options.api_vector, 0xFF);

  EXPECT_EQ(read({"-BU1200", "-CH3"}), kErrNone) << "ranges are tested at installation";
  EXPECT_EQ(driver_options.buffer_count, 1200);
  EXPECT_EQ(driver_options.channel_count, 3);
  EXPECT_EQ(read({"-BU", "-CH"}), kErrNone);
  EXPECT_EQ(driver_options.buffer_count, 0) << "-BU alone: as many as fit";
  EXPECT_EQ(driver_options.channel_count, 0);

  EXPECT_EQ(read({"-C"}), kErrNone);
  EXPECT_TRUE(driver_options.show_dcd);
  EXPECT_EQ(driver_options.dcd_colour, 0);
  EXPECT_EQ(read({"-c1f4"}), kErrNone);
  EXPECT_EQ(driver_options.dcd_colour, 0xF4) << "the low 8 bits of 0x1F4";

  EXPECT_EQ(read({"-DMX", "-NLB", "-NB", "-ND"}), kErrNone);
  EXPECT_TRUE(driver_options.drsi_messages);
  EXPECT_FALSE(driver_options.drsi_api);
  EXPECT_FALSE(driver_options.loopback);
  EXPECT_FALSE(driver_options.blink);
  EXPECT_TRUE(driver_options.disk_wait);
  EXPECT_TRUE(driver_options.show_messages);

  EXPECT_EQ(read({"-DX"}), kErrNone);
  EXPECT_TRUE(driver_options.drsi_api && driver_options.drsi_messages);
  EXPECT_FALSE(driver_options.drsi_emulation);
  EXPECT_EQ(read({"-dr"}), kErrNone);
  EXPECT_TRUE(driver_options.drsi_api && driver_options.drsi_messages &&
              driver_options.drsi_emulation);

  EXPECT_EQ(read({"-N"}), kErrNone);
  EXPECT_FALSE(driver_options.show_messages);

  EXPECT_EQ(read({"-F"}), kErrNone);
  EXPECT_STREQ(driver_options.init_file_name, "ZIRKO.INI");
  EXPECT_EQ(read({"-fmy/Zirko.ini"}), kErrNone) << "the file name keeps its case";
  EXPECT_STREQ(driver_options.init_file_name, "my/Zirko.ini");

  EXPECT_EQ(read({"-B2400::19200"}), kErrNone);
  EXPECT_STREQ(driver_options.baud_list, "2400::19200");
  EXPECT_EQ(read({"-B"}), kErrNone);
  EXPECT_STREQ(driver_options.baud_list, "");
}

TEST(CommandLine, DebugClicksOnTheKindOfThePortNamedLast) {
  setenv("ZIRKO_COM2", "pty:/tmp/zirko-cl-test-tnc", 1);
  EXPECT_EQ(read({"-D", "-PKISS2"}), kErrNone);
  EXPECT_EQ(driver_options.click_source, 0) << "before every -P: the BIOS tick";
  EXPECT_EQ(port_count, 1);
  EXPECT_EQ(read({"-PKISS2", "-D"}), kErrNone);
  EXPECT_EQ(driver_options.click_source, 3) << "after a KISS port: its UART";
  EXPECT_EQ(last_port_kind, kPortKiss);
  unsetenv("ZIRKO_COM2");
}

TEST(CommandLine, HelpTerminalAndUnloadEndTheReading) {
  struct Case {
    std::vector<const char*> args;
    StartAction action;
  } cases[] = {
      {{"-T", "-Q"}, StartAction::Terminal},
      {{"-u", "COM1"}, StartAction::Unload},
      {{"-H", "-Q"}, StartAction::Help},
      {{"-N", "-U"}, StartAction::Unload},
  };
  for (const Case& c : cases) {
    StartAction action = StartAction::Install;
    EXPECT_EQ(read(c.args, &action), kErrNone) << c.args[0];
    EXPECT_EQ(action, c.action) << c.args[0];
  }
  EXPECT_FALSE(driver_options.show_messages) << "-N before -U counts";
}

TEST(CommandLine, OverlongTextsAreRefused) {
  std::string name = "-F" + std::string(kTextSize, 'x');
  EXPECT_EQ(read({name.c_str()}), kErrInvalidOption);
}

}  // namespace
