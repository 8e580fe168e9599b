// Where vex finds VEX.CFG when none lies beside it or in the current directory: $VEX_CFG, the
// user's configuration directory ($XDG_CONFIG_HOME/vex or ~/.config/vex), in that order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/process.h"

namespace {

using test_util::ProcessOptions;
using test_util::ProcessResult;

// A configuration whose general path tells which one was read: the head log lands there.
std::string config_writing_to(const std::string& place) {
  return "genpath \"" + place +
         "/\"\nheader LIST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d\"\n"
         "b 0 \"Msg# %d %s\"\ns 0 \"Msg# %d %s %s\"\nd 0 \"\"\nt 0\nl 1\n}\n";
}

TEST(VexConfigPlaces, VexCfgThenTheUserConfigurationDirectory) {
  const std::string dir = test_util::make_temp_dir("vex_places");
  const std::string work = dir + "/work";
  for (const char* sub : {"work", "named", "xdg/vex", "home/.config/vex"})
    std::filesystem::create_directories(dir + "/" + sub);
  test_util::write_file(work + "/cap.txt", "Msg# 1 IBM QX3DEF\r\nbody\r\n");
  test_util::write_file(dir + "/named/VEX.CFG", config_writing_to(dir + "/named"));
  test_util::write_file(dir + "/xdg/vex/VEX.CFG", config_writing_to(dir + "/xdg"));
  test_util::write_file(dir + "/home/.config/vex/VEX.CFG", config_writing_to(dir + "/home"));

  struct Case {
    std::vector<std::pair<std::string, std::string>> env;  // an empty value: set but empty
    std::vector<std::string> unset;
    std::string read;  // the directory whose VEX.CFG was read, "" for none
  };
  const std::string home = dir + "/home";
  const Case cases[] = {
      {{{"VEX_CFG", dir + "/named"}, {"XDG_CONFIG_HOME", dir + "/xdg"}, {"HOME", home}},
       {},
       "named"},
      {{{"XDG_CONFIG_HOME", dir + "/xdg"}, {"HOME", home}}, {"VEX_CFG"}, "xdg"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", home}}, {"VEX_CFG"}, "home"},
      {{{"HOME", home}}, {"VEX_CFG", "XDG_CONFIG_HOME"}, "home"},
      {{{"HOME", dir + "/work"}}, {"VEX_CFG", "XDG_CONFIG_HOME"}, ""},
  };
  for (const Case& c : cases) {
    for (const char* place : {"named", "xdg", "home"})
      std::filesystem::remove(dir + "/" + place + "/vex_head.log");
    ProcessOptions options;
    options.cwd = work;
    options.stdin_is_devnull = true;
    options.env = c.env;
    options.unset_env = c.unset;
    ProcessResult r = test_util::run_process({VEX_BINARY, "cap.txt", "-l", "*"}, options);
    if (c.read.empty()) {
      // Nothing in these places; a VEX.CFG in /etc/vex of this machine would be read.
      if (std::filesystem::exists("/etc/vex/VEX.CFG")) continue;
      EXPECT_EQ(r.exit_code, 9);
      EXPECT_EQ(r.out, "[VEX v3.09 (930708) by QX1AAA @QX0BOX.#QX.EU]\n\aVEX.CFG not found\n\n");
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << c.read;
    for (const char* place : {"named", "xdg", "home"})
      EXPECT_EQ(std::filesystem::exists(dir + "/" + place + "/vex_head.log"), c.read == place)
          << c.read << " " << place;
  }
  test_util::remove_tree(dir);
}

}  // namespace
