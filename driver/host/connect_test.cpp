#include <string>

#include "driver/host/callsigns.h"
#include "driver/host/host_fixture.h"

namespace {

class Connect : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    to_host_mode();
  }
  static std::string cmd(int channel, const std::string& line) {
    return exchange(command_frame(channel, line));
  }
  static std::string ok(int channel) { return reply(channel, 0); }
  static std::string text(int channel, const std::string& t) { return reply(channel, 1, t); }
  static std::string error(int channel, const std::string& t) { return reply(channel, 2, t); }
  // A link already up towards `partner` from `own`, as the link layer leaves it.
  static void connected(int channel, const char* own, int own_ssid, const char* partner,
                        int port = 0) {
    LinkBlock* link = link_for_channel(channel);
    std::memcpy(link->own_call, address(own, own_ssid).data(), 7);
    std::memcpy(link->partner_call, address(partner).data(), 7);
    link->path[0] = 0;
    link->port = static_cast<std::uint8_t>(port);
    link->state = 4;
  }
  void TearDown() override {
    for (int c = 1; c <= link_count; ++c) link_for_channel(c)->state = 0;
    HostTest::TearDown();
  }
};

TEST_F(Connect, UnprotoSettingsOnChannelZero) {
  EXPECT_EQ(cmd(0, "C"), text(0, "CQ"));
  EXPECT_EQ(cmd(0, "C QST VIA QX1AAA QX2BBB-2"), ok(0));
  EXPECT_EQ(cmd(0, "C"), text(0, "QST via QX1AAA QX2BBB-2"));
  EXPECT_EQ(cmd(0, "C 2:"), ok(0));
  EXPECT_EQ(cmd(0, "C"), text(0, "QST via QX1AAA QX2BBB-2"));
  EXPECT_EQ(host_params.unproto_port, 2);
  drsi_messages = true;
  EXPECT_EQ(cmd(0, "C"), text(0, "2:QST via QX1AAA QX2BBB-2"));
  drsi_messages = false;
  for (const char* line : {"C QST V QX1AAA,QX2BBB", "C QST QX1AAA QX2BBB",
                           "C QST vi QX1AAA, QX2BBB", "C QST,QX1AAA , QX2BBB  "}) {
    EXPECT_EQ(cmd(0, "C CQ"), ok(0));
    EXPECT_EQ(cmd(0, line), ok(0)) << line;
    EXPECT_EQ(cmd(0, "C"), text(0, "QST via QX1AAA QX2BBB")) << line;
  }
  EXPECT_EQ(cmd(0, "C CQ A B C D E F G H"), ok(0));
  EXPECT_EQ(cmd(0, "C"), text(0, "CQ via A B C D E F G H"));
  EXPECT_EQ(cmd(0, "C QST A B C D E F G H I"), error(0, "INVALID CALLSIGN"));
  EXPECT_EQ(cmd(0, "C"), text(0, "CQ via A B C D E F G H"));
}

TEST_F(Connect, CallsignSyntax) {
  const struct {
    const char* line;
    bool valid;
  } cases[] = {
      {"C QX1AAA-15", true},
      {"C qx1aaa-9", true},
      {"C QX1AAA-16", false},
      {"C QX1AAA-", false},
      {"C QX1AAA-X", false},
      {"C -1", false},
      {"C QX1AAAA", false},
      {"C ,", false},
      {"C QX\x01"
       "AAA",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmd(0, c.line), c.valid ? ok(0) : error(0, "INVALID CALLSIGN")) << c.line;
  }
  EXPECT_EQ(cmd(0, "C"), text(0, "QX1AAA-9"));
}

TEST_F(Connect, CheckCallsign) {
  const struct {
    const char* call;
    int result;
  } cases[] = {
      {"QX1AAA", 1},  {"Q1AA", 1},    {"QX12AB", 1}, {"QXAAAA", -1}, {"QX123A", -1},
      {"QXAAA1", -1}, {"1QXAAA", -1}, {"QX1", -1},   {"QX1A", 1},    {"QX1A?", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_callsign(reinterpret_cast<const std::uint8_t*>(address(c.call).data())),
              c.result)
        << c.call;
  }
  // With @V 1 a connect destination is checked, the unproto destination is not.
  set_station("QX0ZZZ");
  EXPECT_EQ(cmd(0, "@V 1"), ok(0));
  EXPECT_EQ(cmd(1, "C QXAAAA"), error(1, "INVALID CALLSIGN"));
  EXPECT_EQ(cmd(1, "C QX1A"), ok(1));
  EXPECT_EQ(cmd(2, "C QX1AAA VIA BAD"), error(2, "INVALID CALLSIGN"));
  EXPECT_EQ(cmd(0, "C QXAAAA"), ok(0));
  EXPECT_EQ(cmd(0, "C CQ VIA BAD"), error(0, "INVALID CALLSIGN"));
}

TEST_F(Connect, ConnectRequestGoesToTheLink) {
  EXPECT_EQ(cmd(1, "C QX1AAA"), error(1, "NO SOURCE CALLSIGN"));
  set_station("QX0ZZZ");
  EXPECT_EQ(cmd(1, " "), ok(1));
  EXPECT_EQ(cmd(1, "C"), text(1, "CHANNEL NOT CONNECTED"));
  EXPECT_EQ(cmd(1, "C 3:QX1AAA v QX2BBB"), ok(1));
  LinkBlock* link = link_for_channel(1);
  EXPECT_EQ(link->state, 1);
  EXPECT_EQ(link->port, 3);
  EXPECT_EQ(active_links, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(link->own_call), 7), address("QX0ZZZ"));
  EXPECT_EQ(cmd(1, "C"), text(1, "QX1AAA via QX2BBB"));
  EXPECT_EQ(cmd(0, "L"), text(0, "0 0"));
  // The same station on the same port again restarts the connection.
  EXPECT_EQ(cmd(1, "C 3:QX1AAA QX2BBB"), ok(1));
  EXPECT_EQ(active_links, 1);
  EXPECT_EQ(cmd(1, "C 3:QX5EEE"), error(1, "CHANNEL ALREADY CONNECTED"));
  EXPECT_EQ(cmd(1, "C QX1AAA"), ok(1)) << "the connected link's port is taken";
  EXPECT_EQ(link->port, 3);
}

TEST_F(Connect, PortChoice) {
  set_station("QX0ZZZ");
  EXPECT_EQ(cmd(0, "@L 5:QX1AAA 6:QX2BBB"), ok(0));
  EXPECT_EQ(cmd(0, "@L"), text(0, "5 QX1AAA 6 QX2BBB"));
  EXPECT_EQ(cmd(1, "C QX1AAA"), ok(1));
  EXPECT_EQ(link_for_channel(1)->port, 5);
  EXPECT_EQ(cmd(2, "C QX9ZZZ QX2BBB QX1AAA"), ok(2));
  EXPECT_EQ(link_for_channel(2)->port, 6) << "the first digipeater is looked up";
  EXPECT_EQ(cmd(3, "C QX9ZZZ"), ok(3));
  EXPECT_EQ(link_for_channel(3)->port, 0) << "the unproto port";
  EXPECT_EQ(cmd(0, "@PO ***1"), ok(0));
  EXPECT_EQ(cmd(4, "C QX1AAA"), ok(4));
  EXPECT_EQ(link_for_channel(4)->port, 1) << "the channel's preset beats the table";
  EXPECT_EQ(cmd(0, "@L -"), ok(0));
  EXPECT_EQ(cmd(0, "@L"), ok(0));
}

TEST_F(Connect, CallPortTableHoldsEight) {
  EXPECT_EQ(cmd(0, "@L A B C D E F G H I"), error(0, "INVALID PARAMETER"));
  EXPECT_EQ(cmd(0, "@L"), text(0, "0 A 0 B 0 C 0 D 0 E 0 F 0 G 0 H"));
  EXPECT_EQ(cmd(0, "@L 1:X Y-99 Z"), error(0, "INVALID CALLSIGN"));
  EXPECT_EQ(cmd(0, "@L"), text(0, "1 X"));
}

TEST_F(Connect, SourceSsidIsIncrementedPastLinksToTheSameStation) {
  set_station("QX0ZZZ");
  connected(1, "QX0ZZZ", 1, "QX9YYY");
  connected(2, "QX0ZZZ", 0, "QX9YYY");
  EXPECT_EQ(cmd(3, "C QX9YYY"), ok(3));
  EXPECT_EQ(link_for_channel(3)->own_call[6] & 0x1E, 2 << 1) << "0 taken, 1 taken on a rewalk";
  connected(4, "QX0ZZZ", 15, "QX8XXX");
  EXPECT_EQ(cmd(5, "I QX0ZZZ-15"), ok(5));
  EXPECT_EQ(cmd(5, "C QX8XXX"), error(5, "STATION ALREADY CONNECTED"));
  EXPECT_EQ(link_for_channel(5)->state, 0);
  connected(6, "QX0ZZZ", 0, "QX8XXX", 1);
  EXPECT_EQ(cmd(7, "C 2:QX8XXX"), ok(7)) << "another port is another station";
  EXPECT_EQ(link_for_channel(7)->own_call[6] & 0x1E, 0);
}

TEST_F(Connect, Disconnect) {
  set_station("QX0ZZZ");
  EXPECT_EQ(cmd(0, "D"), error(0, "INVALID COMMAND: D"));
  EXPECT_EQ(cmd(1, "D"), text(1, "CHANNEL NOT CONNECTED"));
  EXPECT_EQ(cmd(1, "C QX1AAA"), ok(1));
  EXPECT_EQ(cmd(1, "D"), ok(1));
  EXPECT_EQ(link_for_channel(1)->state, 0);
  EXPECT_EQ(active_links, 0);
  EXPECT_EQ(cmd(1, "G"), reply(1, 3, "(1) DISCONNECTED fm QX1AAA"));
  connected(2, "QX0ZZZ", 0, "QX2BBB");
  ++active_links;
  EXPECT_EQ(exchange(host_frame(2, 0, "queued")), ok(2));
  EXPECT_EQ(cmd(2, "D"), ok(2));
  LinkBlock* link = link_for_channel(2);
  EXPECT_EQ(link->lflags & 0x80, 0x80);
  EXPECT_EQ(link->state, 4) << "DISC waits for the queued data";
  EXPECT_EQ(cmd(2, "D"), ok(2));
  EXPECT_EQ(link->state, 3) << "a second D sends DISC at once";
  EXPECT_EQ(cmd(2, "D"), ok(2));
  EXPECT_EQ(link->state, 0) << "D while the DISC is outstanding ends the link";
  EXPECT_EQ(cmd(2, "G"), reply(2, 3, "(2) DISCONNECTED fm QX2BBB"));
}

TEST_F(Connect, OwnCallsigns) {
  EXPECT_EQ(cmd(0, "I"), text(0, ""));
  EXPECT_EQ(cmd(2, "I QX5EEE-3"), ok(2));
  EXPECT_EQ(cmd(2, "I"), text(2, "QX5EEE-3"));
  EXPECT_EQ(cmd(0, "I"), text(0, "QX5EEE-3"));
  EXPECT_EQ(link_for_channel(2)->own_call[0], 0) << "it became the global callsign only";
  EXPECT_EQ(cmd(3, "I QX6FFF"), ok(3));
  EXPECT_EQ(cmd(3, "I"), text(3, "QX6FFF"));
  EXPECT_EQ(cmd(4, "I"), text(4, "QX5EEE-3"));
  EXPECT_EQ(cmd(0, "I QX7GGG"), ok(0));
  EXPECT_EQ(cmd(3, "I"), text(3, "QX7GGG")) << "a new global callsign resets idle channels";
  EXPECT_EQ(cmd(0, "I ,"), error(0, "INVALID CALLSIGN"));
  EXPECT_EQ(cmd(0, "@V 1"), ok(0));
  EXPECT_EQ(cmd(0, "I QXAAAA"), error(0, "INVALID CALLSIGN"));
  connected(5, "QX7GGG", 0, "QX1AAA");
  EXPECT_EQ(cmd(5, "I QX1BBB"), error(5, "NOT WHILE CONNECTED"));
  EXPECT_EQ(cmd(0, "I"), text(0, "QX7GGG"));
}

TEST_F(Connect, PortPresets) {
  drain_and_check_pool();
  start_driver(4);
  to_host_mode();
  EXPECT_EQ(cmd(0, "@PO"), text(0, "****"));
  EXPECT_EQ(cmd(0, "@PO 12-"), ok(0));
  EXPECT_EQ(cmd(0, "@PO"), text(0, "12-*"));
  EXPECT_EQ(cmd(0, "@PO *-39"), error(0, "INVALID PARAMETER"));
  EXPECT_EQ(cmd(0, "@PO"), text(0, "*-3*"));
  EXPECT_EQ(cmd(0, "@po 7 5"), ok(0));
  EXPECT_EQ(cmd(0, "@PO"), text(0, "7-3*"));
}

TEST_F(Connect, ChannelSelectInTerminalMode) {
  EXPECT_EQ(cmd(0, "S 1"), error(0, "INVALID COMMAND: S"));
  EXPECT_EQ(cmd(0, "JHOST 0"), ok(0));
  EXPECT_EQ(exchange(typed_command("E 0")), "* E 0\r\n");
  EXPECT_EQ(exchange(typed_command("S")), terminal_text("0"));
  EXPECT_EQ(exchange(typed_command("S 11")), terminal_error("INVALID VALUE: 11"));
  EXPECT_EQ(exchange(typed_command("S 10")), terminal_text("CHANNEL NOT CONNECTED"));
  connected(3, "QX0ZZZ", 0, "QX3CCC");
  EXPECT_EQ(exchange(typed_command("S 3")), terminal_text("QX3CCC"));
  EXPECT_EQ(exchange(typed_command("S")), terminal_text("3"));
  EXPECT_EQ(exchange(typed_command("S 0")), terminal_text("CQ"));
}

}  // namespace
