#include "driver/core/banner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "driver/core/driver_options.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"

namespace {

std::string line(const std::string& inner) {
  return "\u2502" + inner + "\u2502\r\n";
}

std::string edge(const char* left, const char* right) {
  std::string s = left;
  for (int i = 0; i < 37; ++i) s += "\u2500";
  return s + right + "\r\n";
}

std::string head() {
  std::string date = __DATE__;
  return edge("\u250c", "\u2510") +
         line(" ZIRKO 2.10 (" + date + ")" + std::string(37 - 14 - date.size(), ' ')) +
         line(" KQ firmware 2.3b with DAMA          ") +
         line(" Free for non-commercial amateur use ") + edge("\u251c", "\u2524");
}

TEST(Banner, WithoutPortsTheCountsLineIsFollowedByTheBottom) {
  driver_options_reset();
  port_table_clear();
  EXPECT_EQ(banner_text(),
            head() + line(" 0 Port(s), 10 Channels, ZIRK-Int FD ") + edge("\u2514", "\u2518"));
}

TEST(Banner, ListsThePortsAndTheDrsiInterface) {
  driver_options_reset();
  port_table_clear();
  driver_options.drsi_api = true;
  driver_options.api_vector = 0x60;
  driver_options.channel_count = 4;
  setenv("ZIRKO_COM2", "pty:/tmp/zirko-banner-test-tnc", 1);
  char port[] = "KISS2";
  ASSERT_EQ(port_attach(port), kErrNone);
  char bauds[] = "19200";
  ASSERT_EQ(port_apply_baud_list(bauds), kErrNone);
  EXPECT_EQ(banner_text(),
            head() + line(" 1 Port(s),  4 Channels, DRSI-Int 60 ") + edge("\u251c", "\u2524") +
                line(" 0: COM2 (2F8/03), 19200 Bd, KISS    ") + edge("\u2514", "\u2518"));
  unsetenv("ZIRKO_COM2");
  port_table_clear();
}

}  // namespace
