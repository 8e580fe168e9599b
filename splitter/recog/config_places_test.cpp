#include "splitter/recog/config_places.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::map<std::string, std::string> environment_now;

const char* lookup(const char* name) {
  auto found = environment_now.find(name);
  return found == environment_now.end() ? nullptr : found->second.c_str();
}

TEST(ConfigPlaces, InOrderFromTheProgramToEtc) {
  struct Case {
    const char* program;
    std::map<std::string, std::string> environment;
    std::vector<std::string> places;
  };
  const Case cases[] = {
      {"/usr/bin/vex",
       {{"HOME", "/home/qx"}},
       {"/usr/bin/VEX.CFG", "VEX.CFG", "/home/qx/.config/vex/VEX.CFG", "/etc/vex/VEX.CFG"}},
      {"/opt/vex/vex",
       {{"HOME", "/home/qx/"}, {"VEX_CFG", "/srv/box"}, {"XDG_CONFIG_HOME", "/cfg/"}},
       {"/opt/vex/VEX.CFG", "VEX.CFG", "/srv/box/VEX.CFG", "/cfg/vex/VEX.CFG", "/etc/vex/VEX.CFG"}},
      // An empty or relative XDG_CONFIG_HOME counts as unset; an empty VEX_CFG names nothing.
      {"/usr/bin/vex",
       {{"HOME", "/home/qx"}, {"VEX_CFG", ""}, {"XDG_CONFIG_HOME", ""}},
       {"/usr/bin/VEX.CFG", "VEX.CFG", "/home/qx/.config/vex/VEX.CFG", "/etc/vex/VEX.CFG"}},
      {"/usr/bin/vex",
       {{"HOME", "/home/qx"}, {"XDG_CONFIG_HOME", "cfg"}},
       {"/usr/bin/VEX.CFG", "VEX.CFG", "/home/qx/.config/vex/VEX.CFG", "/etc/vex/VEX.CFG"}},
      // No program path and no home: the root, the current directory and /etc.
      {nullptr, {}, {"/VEX.CFG", "VEX.CFG", "/etc/vex/VEX.CFG"}},
      {"",
       {{"XDG_CONFIG_HOME", "/x"}},
       {"/VEX.CFG", "VEX.CFG", "/x/vex/VEX.CFG", "/etc/vex/VEX.CFG"}},
  };
  for (const Case& c : cases) {
    environment_now = c.environment;
    EXPECT_EQ(vex::config_places(c.program, lookup), c.places) << (c.program ? c.program : "-");
  }
}

}  // namespace
