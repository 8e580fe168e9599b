// Every command as a table of (setup, channel, command line, expected answer), run once in
// host mode and once in terminal mode on a fresh driver.
#include <sstream>
#include <string>
#include <vector>

#include "driver/host/host_fixture.h"
#include "driver/link/link_service.h"
#include "driver/ports/port_table.h"

namespace {

enum Modes { kBoth = 3, kHostOnly = 1, kTerminalOnly = 2 };

struct Row {
  const char* setup;  // command lines separated by '|', answers not checked
  int channel;
  const char* line;
  int code;  // 0 success, 1 text, 2 error
  const char* text;
  int modes = kBoth;
};

const Row kRows[] = {
    // Dispatch.
    {"", 0, "", 0, ""},
    {"", 0, "A", 2, "INVALID COMMAND: A"},
    {"", 0, "h", 2, "INVALID COMMAND: H"},
    {"", 0, "K 1", 2, "INVALID COMMAND: K"},
    {"", 0, "Z", 2, "INVALID COMMAND: Z"},
    {"", 0, "[", 2, "INVALID COMMAND: ["},
    {"", 0, "1", 2, "INVALID COMMAND: 1"},
    {"", 0, "\x7f", 2, "INVALID COMMAND: \x7f", kHostOnly},  // DEL erases when typed
    {"", 0, "@", 0, ""},
    {"", 0, "@Z", 2, "INVALID EXTENDED COMMAND: Z"},
    {"", 0, "@f", 2, "INVALID EXTENDED COMMAND: F"},
    {"", 0, "@R", 2, "INVALID EXTENDED COMMAND: R"},
    {"", 0, "@\x02", 2, "INVALID EXTENDED COMMAND: ^B"},
    // E, R, X, W, T.
    {"", 0, "E", 1, "1", kHostOnly},
    {"", 0, "E 2", 2, "INVALID VALUE: 2"},
    {"e 0", 0, "E", 1, "0"},
    {"", 0, "R", 1, "1"},
    {"", 0, "R 2", 2, "INVALID VALUE: 2"},
    {"R 0", 0, "R", 1, "0"},
    {"", 0, "X", 1, "1"},
    {"", 0, "X 2", 2, "INVALID VALUE: 2"},
    {"X 4: 0", 0, "X 4:", 1, "0"},
    {"X 4: 0", 0, "X", 1, "1"},
    {"", 0, "W", 1, "10"},
    {"", 0, "W 128", 2, "INVALID VALUE: 128"},
    {"W 127", 0, "W", 1, "127"},
    {"", 0, "T", 1, "25"},
    {"", 0, "T 128", 2, "INVALID VALUE: 128"},
    {"T 65563", 0, "T", 1, "27"},
    {"T 30abc", 0, "T", 1, "30"},
    {"T 2:40", 0, "T 2:", 1, "40"},
    {"T 2:40", 0, "T 1:", 1, "25"},
    {"T 2:", 0, "T", 1, "25"},
    {"T x", 0, "T", 1, "0"},
    // B.
    {"", 0, "B", 1, "120 (0)"},
    {"", 0, "B 601", 2, "INVALID VALUE: 601"},
    {"B 600", 0, "B", 1, "600 (600)"},
    {"B 1: 7", 0, "B 1:", 1, "7 (7)"},
    // F.
    {"", 0, "F", 1, "250"},
    {"", 0, "F 0", 2, "INVALID VALUE: 0"},
    {"F 3", 0, "F", 1, "100"},
    {"F 16", 0, "F", 1, "16"},
    {"F 15", 0, "F", 1, "500"},
    {"@A3 2|F 1", 0, "F", 1, "50"},
    {"F 65535", 0, "F", 1, "65535"},
    {"F 300", 4, "F", 1, "300"},
    {"", 2, "F", 1, "250"},
    {"", 2, "F 3", 0, ""},
    // N.
    {"", 0, "N", 1, "20"},
    {"", 0, "N 128", 2, "INVALID VALUE: 128"},
    {"N 0", 0, "N", 1, "0"},
    {"N 5", 3, "N", 1, "5"},
    {"", 3, "N 7", 0, ""},
    // O.
    {"", 0, "O", 1, "2"},
    {"", 0, "O 0", 2, "INVALID VALUE: 0"},
    {"", 0, "O 8", 2, "INVALID VALUE: 8"},
    {"O 7", 0, "O", 1, "7"},
    {"O 3: 5", 0, "O 3:", 1, "5"},
    {"O 3: 5", 0, "O", 1, "2"},
    // P and the port display.
    {"", 0, "P", 1, "32"},
    {"", 0, "P 300", 2, "INVALID VALUE: 300"},
    {"P 8", 0, "P", 1, "8"},
    {"P 255", 0, "P", 1, "255"},
    {"", 0, "P 5", 1, "5 1 32 10 250 2 20 150 30000 25 0 0"},
    {"", 0, "P 1: 5", 1, "5 1 32 10 250 2 20 150 30000 25 0 0"},
    {"W 5:3|T 5:7|@D 5:1|@T2 5:99|R 0|N 9|F 200|O 5:4|@T3 7", 0, "P 5", 1,
     "5 0 32 3 200 4 9 99 7 7 0 1"},
    {"", 0, "P 5 x", 0, ""},
    {"P 5 x", 0, "P", 1, "32"},
    // V.
    {"", 0, "V", 1, "2"},
    {"", 0, "V 0", 2, "INVALID VALUE: 0"},
    {"", 0, "V 3", 2, "INVALID VALUE: 3"},
    {"V 1", 0, "V", 1, "1"},
    {"V 1", 4, "V", 1, "1"},
    {"", 4, "V 1", 0, ""},
    {"", 2, "V", 1, "2"},
    {"", 2, "V 1", 2, "NOT WHILE CONNECTED"},
    // Y.
    {"", 0, "Y", 1, "10 (0)"},
    {"", 0, "Y 11", 2, "INVALID VALUE: 11"},
    {"Y 0", 0, "Y", 1, "0 (0)"},
    // Extended parameters.
    {"", 0, "@A1", 1, "7"},
    {"", 0, "@A2", 1, "15"},
    {"", 0, "@A 3", 1, "3"},
    {"", 0, "@A3 1", 2, "INVALID VALUE: 1"},
    {"", 0, "@A3 17", 2, "INVALID VALUE: 17"},
    {"@A3 16", 0, "@A3", 1, "16"},
    {"@A1 65535", 0, "@A1", 1, "65535"},
    {"", 0, "@A4", 2, "INVALID EXTENDED COMMAND: A"},
    {"", 0, "@A", 2, "INVALID EXTENDED COMMAND: A"},
    {"", 0, "@B", 1, "600"},
    {"", 0, "@B 17", 1, "600"},
    {"", 0, "@C", 1, "0"},
    {"", 0, "@C 64", 2, "INVALID VALUE: 64"},
    {"@C 63", 0, "@C", 1, "63"},
    {"", 0, "@D", 1, "0"},
    {"", 0, "@D 2", 2, "INVALID VALUE: 2"},
    {"", 0, "@I", 1, "80"},
    {"", 0, "@I 257", 2, "INVALID VALUE: 257"},
    {"@I 256", 0, "@I", 1, "256"},
    {"", 0, "@M", 1, "0"},
    {"", 0, "@M 2", 2, "INVALID VALUE: 2"},
    {"", 0, "@U", 1, "1"},
    {"", 0, "@U 2", 2, "INVALID VALUE: 2"},
    {"", 0, "@V", 1, "0"},
    {"", 0, "@V 2", 2, "INVALID VALUE: 2"},
    {"", 0, "@T2", 1, "150"},
    {"@T2 1: 9", 0, "@T2 1:", 1, "9"},
    {"@T2 1: 9", 0, "@T2", 1, "150"},
    {"", 0, "@T3", 1, "30000"},
    {"@T3 65535", 0, "@T3", 1, "65535"},
    {"", 0, "@T4", 1, "1"},
    {"@T4 6:8", 0, "@T4 6:", 1, "8"},
    {"", 0, "@TA", 1, "1"},
    {"", 0, "@TA 6001", 2, "INVALID VALUE: 6001"},
    {"@ta 300", 0, "@TA", 1, "300"},
    {"", 0, "@T", 2, "INVALID EXTENDED COMMAND: T"},
    {"", 0, "@T5", 2, "INVALID EXTENDED COMMAND: T"},
    {"", 0, "@S", 2, "INVALID EXTENDED COMMAND: S"},
    {"", 1, "@S", 1, "0"},
    {"", 1, "@S 5", 1, "0"},
    {"", 2, "@S", 1, "4"},
    {"", 0, "@ST", 1, "0 NULL TX 0 0 0 RX 0 0 0"},
    {"", 0, "@ST 3:", 1, "3 NULL TX 0 0 0 RX 0 0 0"},
    {"", 0, "@ST -", 0, ""},
    {"", 0, "@P", 2, "INVALID EXTENDED COMMAND: P"},
    {"", 0, "@PX", 2, "INVALID EXTENDED COMMAND: P"},
    // U.
    {"", 0, "U", 1, "2"},
    {"U 1 hello there", 0, "U", 1, "1 hello there"},
    {"U 1 hello|U 0", 0, "U", 1, "0 hello"},
    {"U 1 a\x01"
     "b",
     0, "U", 1, "1 a^Ab"},
    {"", 0, "U x", 2, "INVALID PARAMETER"},
    {"", 0, "U 3", 2, "INVALID VALUE: 3"},
    {"U 1 old", 0, "U 2 123456789012345678901234567890123456789012345678901234567890123456789012X",
     2, "MESSAGE TOO LONG"},
    {"U 1 old|U 2 123456789012345678901234567890123456789012345678901234567890123456789012X", 0,
     "U", 1, "1 old"},
    {"U 0 123456789012345678901234567890123456789012345678901234567890123456789012", 0, "U", 1,
     "0 123456789012345678901234567890123456789012345678901234567890123456789012"},
    // J and Q.
    {"", 0, "JHOS", 2, "INVALID COMMAND: J"},
    {"", 0, "J", 2, "INVALID COMMAND: J"},
    {"", 0, "J HOST 2", 2, "INVALID VALUE: 2"},
    {"", 0, "JHOST", 1, "1", kHostOnly},
    {"", 0, "jHoSt", 1, "0", kTerminalOnly},
    {"", 0, "QRE", 2, "INVALID COMMAND: Q"},
    {"", 0, "Q", 2, "INVALID COMMAND: Q"},
    // M.
    {"", 0, "M", 1, "N"},
    {"M IUS", 0, "M", 1, "IUS"},
    {"M C", 0, "M", 1, "N"},
    {"M ui,c", 0, "M", 1, "IUC"},
    {"M IUS|M N", 0, "M", 1, "N"},
    {"M IUS|M NN", 0, "M", 1, "N"},
    {"", 0, "M NI", 2, "INVALID PARAMETER"},
    {"", 0, "M IN", 2, "INVALID PARAMETER"},
    {"", 0, "M X", 2, "INVALID PARAMETER"},
    {"M S|M IX", 0, "M", 1, "S"},
    {"M I + QX1AAA", 0, "M", 1, "I + QX1AAA"},
    {"M IUSC - QX1AAA-3, QX2BBB", 0, "M", 1, "IUSC - QX1AAA-3 QX2BBB"},
    {"M I + QX1AAA|M +", 0, "M", 1, "I"},
    {"M I + QX1AAA|M U -", 0, "M", 1, "U"},
    {"M I + QX1AAA|M U - QX1AAA-16", 0, "M", 1, "I + QX1AAA"},
    {"M I + QX1AAA", 0, "M U - QX1AAA-16", 2, "INVALID PARAMETER"},
};

std::vector<std::string> split(const char* setup) {
  std::vector<std::string> lines;
  std::stringstream in(setup);
  std::string line;
  while (std::getline(in, line, '|')) lines.push_back(line);
  return lines;
}

std::string row_name(const Row& row) {
  return std::string("setup \"") + row.setup + "\" channel " + std::to_string(row.channel) +
         " line \"" + row.line + "\"";
}

TEST(Commands, HostMode) {
  for (const Row& row : kRows) {
    if ((row.modes & kHostOnly) == 0) continue;
    start_driver();
    exchange(typed_command("JHOST1"));
    for (const std::string& line : split(row.setup)) {
      exchange(command_frame(row.channel, line.empty() ? " " : line));
    }
    link_for_channel(2)->state = 4;  // channels 2 and 3 have a connection
    link_for_channel(3)->state = 4;
    const std::string line = row.line[0] == '\0' ? " " : row.line;
    const std::string expected = reply(row.channel, row.code, row.text);
    EXPECT_EQ(exchange(command_frame(row.channel, line)), expected) << row_name(row);
    link_for_channel(2)->state = 0;
    link_for_channel(3)->state = 0;
    drain_and_check_pool();
  }
}

TEST(Commands, TerminalMode) {
  for (const Row& row : kRows) {
    if ((row.modes & kTerminalOnly) == 0) continue;
    start_driver();
    exchange(typed_command("E 0"));
    exchange(typed_command("S " + std::to_string(row.channel)));
    for (const std::string& line : split(row.setup)) exchange(typed_command(line));
    link_for_channel(2)->state = 4;
    link_for_channel(3)->state = 4;
    std::string expected;
    if (row.code == 1) expected = terminal_text(row.text);
    if (row.code == 2) expected = terminal_error(row.text);
    EXPECT_EQ(exchange(typed_command(row.line)), expected) << row_name(row);
    link_for_channel(2)->state = 0;
    link_for_channel(3)->state = 0;
    drain_and_check_pool();
  }
}

}  // namespace

namespace {

class CommandDetails : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    to_host_mode();
  }
  void TearDown() override {
    dama_ports[1].dama = 0;
    link_for_channel(2)->state = 0;
    HostTest::TearDown();
  }
  static std::string cmd(int channel, const std::string& line) {
    return exchange(command_frame(channel, line));
  }
};

TEST_F(CommandDetails, PersistenceUnderADamaMaster) {
  dama_ports[1].dama = 1;
  port_table[1].persistence = 255;
  EXPECT_EQ(cmd(0, "P 1: 100"), reply(0, 0));
  EXPECT_EQ(port_table[1].persistence_setting, 100);
  EXPECT_EQ(port_table[1].persistence, 255);
  EXPECT_EQ(cmd(0, "@T4 1: 5"), reply(0, 0));
  EXPECT_EQ(cmd(0, "P 1"), reply(0, 1, "1 1 100 10 250 2 20 5 30000 25 0 0"));
  EXPECT_EQ(cmd(0, "P 2: 100"), reply(0, 0));
  EXPECT_EQ(port_table[2].persistence, 100);
}

TEST_F(CommandDetails, PortStatistics) {
  port_counters[2] = PortCounters{1, 2, 3, 4, 5, 65535};
  EXPECT_EQ(cmd(0, "@ST 2:"), reply(0, 1, "2 NULL TX 1 2 3 RX 4 5 65535"));
  EXPECT_EQ(cmd(0, "@ST 2: -"), reply(0, 0));
  EXPECT_EQ(cmd(0, "@ST 2:"), reply(0, 1, "2 NULL TX 0 0 0 RX 0 0 0"));
}

TEST_F(CommandDetails, FrackOnAConnectedLinkScalesT1) {
  LinkBlock* link = link_for_channel(2);
  std::memcpy(link->path, (address("QX1AAA") + address("QX2BBB")).data(), 14);
  link->path[14] = 0;
  link->state = 4;
  EXPECT_EQ(cmd(2, "F 3"), reply(2, 0));
  EXPECT_EQ(link->srt_init, 100);
  EXPECT_EQ(link->srt, 500) << "two digipeaters: five times";
  EXPECT_EQ(cmd(2, "F"), reply(2, 1, "500"));
  EXPECT_EQ(cmd(0, "F"), reply(0, 1, "250"));
  // A new default reaches idle channels only.
  EXPECT_EQ(cmd(0, "F 400"), reply(0, 0));
  EXPECT_EQ(link->srt_init, 100);
  EXPECT_EQ(link_for_channel(1)->srt_init, 400);
  EXPECT_EQ(cmd(0, "N 3"), reply(0, 0));
  EXPECT_EQ(link_for_channel(1)->max_retries, 3);
  EXPECT_EQ(link->max_retries, 20);
  EXPECT_EQ(cmd(0, "V 1"), reply(0, 0));
  EXPECT_EQ(link_for_channel(1)->version, 0);
  EXPECT_EQ(link->version, 1);
}

TEST_F(CommandDetails, PendingOutput) {
  EXPECT_EQ(has_pending_output(), 0);
  host_params.monitor_flags = 2;
  monitor_frame(make_frame(address("QX2BBB"), address("QX3CCC"), 0x03));
  EXPECT_EQ(has_pending_output(), 0) << "monitor frames do not count";
  std::memcpy(link_for_channel(7)->partner_call, address("QX9ZZZ").data(), 7);
  report_link_event(link_for_channel(7), 4);
  EXPECT_EQ(has_pending_output(), 1);
  EXPECT_EQ(cmd(7, "G"), reply(7, 3, "(7) LINK FAILURE with QX9ZZZ"));
  EXPECT_EQ(has_pending_output(), 0);
}

}  // namespace
