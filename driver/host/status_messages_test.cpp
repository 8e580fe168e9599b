#include <string>

#include "driver/host/host_fixture.h"
#include "driver/link/link_receive.h"

namespace {

class StatusMessages : public HostTest {
 protected:
  void TearDown() override {
    drsi_messages = drsi_emulation = false;
    for (int c = 1; c <= link_count; ++c) link_for_channel(c)->state = 0;
    HostTest::TearDown();
  }
  static LinkBlock* up(int channel, const char* partner, int ssid, const std::string& path = "",
                       int port = 0) {
    LinkBlock* link = link_for_channel(channel);
    std::memcpy(link->partner_call, address(partner, ssid).data(), 7);
    std::memcpy(link->path, path.data(), path.size());
    link->path[path.size()] = 0;
    link->port = static_cast<std::uint8_t>(port);
    link->state = 4;
    return link;
  }
  static std::string queued_text(Queue* q) {
    Message* m = queue_first(q);
    if (m == nullptr) return "<none>";
    std::string out;
    message_rewind(m);
    while (message_remaining(m)) out.push_back(static_cast<char>(message_get(m)));
    return out;
  }
  static void refused_connect(const char* caller, const std::string& back_path, int port) {
    std::memcpy(tx_dest, address(caller).data(), 7);
    std::memcpy(tx_path, back_path.data(), back_path.size());
    tx_path[back_path.size()] = 0;
    tx_port = static_cast<std::uint8_t>(port);
    report_link_event(nullptr, 9);
  }
};

TEST_F(StatusMessages, EveryEventText) {
  to_host_mode();
  const char* expected[] = {
      "(1) CONNECTED to QX1AAA-2 via QX2BBB",
      "(1) DISCONNECTED fm QX1AAA-2 via QX2BBB",
      "(1) BUSY fm QX1AAA-2 via QX2BBB",
      "(1) LINK FAILURE with QX1AAA-2 via QX2BBB",
      "(1) LINK RESET fm QX1AAA-2 via QX2BBB",
      "(1) LINK RESET to QX1AAA-2 via QX2BBB",
      "(1) FRAME REJECT fm QX1AAA-2 via QX2BBB (11A2F3)",
      "(1) FRAME REJECT to QX1AAA-2 via QX2BBB (11A2F3)",
  };
  LinkBlock* link = up(1, "QX1AAA", 2, address("QX2BBB"));
  link->frmr_info[0] = 0x11;
  link->frmr_info[1] = 0xA2;
  link->frmr_info[2] = 0xF3;
  report_link_event(link, 0);
  report_link_event(link, 10);
  for (int event = 1; event <= 8; ++event) {
    report_link_event(link, event);
    Message* m = queue_first(host_queue(1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, event);
    EXPECT_EQ(exchange(command_frame(1, "G")), reply(1, 3, expected[event - 1]));
  }
  EXPECT_EQ(exchange(command_frame(1, "G")), reply(1, 0));
  EXPECT_TRUE(queue_empty(status_queue));
}

// On a modulo-128 link the FRMR carries five bytes, and the text shows all of them.
TEST_F(StatusMessages, FrameRejectOfAnExtendedLinkShowsFiveBytes) {
  to_host_mode();
  LinkBlock* link = up(1, "QX1AAA", 2, address("QX2BBB"));
  link->modulus = kModulo128;
  const std::uint8_t info[5] = {0x0D, 0x12, 0x04, 0x07, 0x08};
  for (int i = 0; i < 5; ++i) link->frmr_info[i] = info[i];
  report_link_event(link, 7);
  EXPECT_EQ(exchange(command_frame(1, "G")),
            reply(1, 3, "(1) FRAME REJECT fm QX1AAA-2 via QX2BBB (0D12040708)"));
  report_link_event(link, 8);
  EXPECT_EQ(exchange(command_frame(1, "G")),
            reply(1, 3, "(1) FRAME REJECT to QX1AAA-2 via QX2BBB (0D12040708)"));
  link->modulus = kModulo8;
}

TEST_F(StatusMessages, PortNumbersInDrsiForm) {
  to_host_mode();
  drsi_messages = true;
  report_link_event(up(1, "QX1AAA", 0, "", 3), 1);
  EXPECT_EQ(exchange(command_frame(1, "G")), reply(1, 3, "(1) CONNECTED to 3:QX1AAA"));
  const std::string back = address("QX6FFF") + address("QX5EEE");
  refused_connect("QX4DDD", back, 2);
  EXPECT_EQ(exchange(command_frame(0, "G")),
            reply(0, 3, "2:CONNECT REQUEST fm QX4DDD via QX6FFF QX5EEE"));
  drsi_emulation = true;
  refused_connect("QX4DDD", "", 2);
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 3, "CONNECT REQUEST fm 2:QX4DDD"));
  drsi_messages = drsi_emulation = false;
  refused_connect("QX4DDD", back, 2);
  Message* m = queue_first(status_queue);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, 9);
  EXPECT_EQ(exchange(command_frame(0, "G")),
            reply(0, 3, "CONNECT REQUEST fm QX4DDD via QX6FFF QX5EEE"));
}

TEST_F(StatusMessages, TerminalModeQueuesByConnectTextMode) {
  exchange(typed_command("E 0"));
  exchange(typed_command("S 1"));
  report_link_event(up(3, "QX3CCC", 0), 2);
  EXPECT_EQ(exchange(""), "") << "U 2: waits for channel 3";
  exchange(typed_command("U 0"));
  report_link_event(link_for_channel(3), 2);
  EXPECT_EQ(exchange(""), "\r\n* (3) DISCONNECTED fm QX3CCC *\a\r\n");
  exchange(typed_command("U 1"));
  EXPECT_EQ(exchange(typed_command("S 3")),
            terminal_text("QX3CCC") + "\r\n* (3) DISCONNECTED fm QX3CCC *\a\r\n");
}

TEST_F(StatusMessages, ConnectTextGoesOnlyToStationsThatCallIn) {
  set_station("QX0ZZZ");
  exchange(typed_command("U 1 Welcome, station"));
  // An incoming SABM for the station address takes the first idle channel.
  queue_append(l2_input, make_frame(address("QX0ZZZ"), address("QX7GGG"), 0x3F));
  l2_receive();
  LinkBlock* link = link_for_channel(1);
  EXPECT_EQ(link->state, 4);
  EXPECT_EQ(queued_text(&link->send_queue), "Welcome, station\r");
  EXPECT_EQ(queued_text(host_queue(1)), "(1) CONNECTED to QX7GGG");
  // A connect this side makes sends no text.
  to_host_mode();
  EXPECT_EQ(exchange(command_frame(2, "C QX8HHH")), reply(2, 0));
  report_link_event(link_for_channel(2), 1);
  EXPECT_EQ(link_for_channel(2)->send_count, 0);
  EXPECT_EQ(exchange(command_frame(2, "G")), reply(2, 3, "(2) CONNECTED to QX8HHH"));
}

TEST_F(StatusMessages, RemoteQuitInConnectTextModeTwo) {
  LinkBlock* link = up(1, "QX1AAA", 0);
  for (const char* text : {"//q", "/Q", "x//Q"}) {
    Message* m = buffer_get();
    m->link = link_ref(link);
    for (const char* p = text; *p != '\0'; ++p) message_put(m, static_cast<std::uint8_t>(*p));
    message_rewind(m);
    deliver_to_host(m);
    EXPECT_EQ(link->lflags & 0x80, std::string(text) == "//q" ? 0x80 : 0) << text;
    EXPECT_EQ(m->position, 0) << "the read position is left where it was";
    link->lflags = 0;
  }
  EXPECT_EQ(queue_count(host_queue(1)), 3);
}

}  // namespace
