#include <string>

#include "driver/host/host_fixture.h"

namespace {

class Terminal : public HostTest {
 protected:
  static void deliver(int channel, const std::string& bytes) {
    Message* m = buffer_get();
    m->link = link_ref(link_for_channel(channel));
    m->flags = 0xF0;
    for (char c : bytes) message_put(m, static_cast<std::uint8_t>(c));
    message_rewind(m);
    deliver_to_host(m);
  }
  static std::string sent_unproto() {
    Message* m = queue_first(tx_queue[0]);
    if (m == nullptr) m = queue_first(l2_input);
    if (m == nullptr) return "<none>";
    std::string out;
    message_rewind(m);
    while (message_remaining(m)) out.push_back(static_cast<char>(message_get(m)));
    return out.substr(16);  // behind the addresses, the control byte and the PID
  }
};

TEST_F(Terminal, EchoAndCommandReplies) {
  EXPECT_EQ(exchange(typed_command("e")), "* e\r\n" + terminal_text("1"));
  EXPECT_EQ(exchange(typed_command("E 0")), "* E 0\r\n");
  EXPECT_EQ(exchange(typed_command("E")), terminal_text("0"));
  EXPECT_EQ(exchange(typed_command("Z")), terminal_error("INVALID COMMAND: Z"));
  EXPECT_EQ(exchange(typed_command("G")), terminal_error("INVALID COMMAND: G"));
  EXPECT_EQ(exchange(std::string("\x1b\x01\r")), terminal_error("INVALID COMMAND: ^A"));
}

TEST_F(Terminal, LineEditingEcho) {
  // The escape character at the start shows "* " and takes two erasures' worth of columns.
  EXPECT_EQ(exchange("\x1b\x08"), "* \b \b\b \b");
  EXPECT_EQ(exchange("a\x01\x07"), "a^A\a");
  EXPECT_EQ(exchange("\x7f\x08"), "\a\b \b\b \b");
  EXPECT_EQ(exchange("\x15"), "\b \b");
  EXPECT_EQ(exchange("\x08"), "") << "nothing left to erase";
  EXPECT_EQ(exchange("xy\x18"), "xy\b \b\b \b");
  EXPECT_EQ(line_length, 0);
}

TEST_F(Terminal, TypedLinesBecomeUnprotoFramesWithCr) {
  EXPECT_EQ(exchange("hello\r"), "hello\r\n" + terminal_error("NO SOURCE CALLSIGN"));
  set_station("QX0ZZZ");
  EXPECT_EQ(exchange("hello\r"), "hello\r\n");
  EXPECT_EQ(sent_unproto(), "hello\r");
  drain_and_check_pool();
  EXPECT_EQ(exchange("\r"), "\r\n");
  EXPECT_EQ(sent_unproto(), "\r");
}

TEST_F(Terminal, TypedLinesOnAConnectedChannelGoToTheLink) {
  set_station("QX0ZZZ");
  LinkBlock* link = link_for_channel(2);
  link->state = 4;
  exchange(typed_command("S 2"));
  EXPECT_EQ(exchange("\r"), "\r\n");
  ASSERT_EQ(link->send_count, 1);
  Message* m = queue_first(&link->send_queue);
  EXPECT_EQ(m->length, 1);
  EXPECT_EQ(m->flags, 0xF0);
  link->state = 0;
  // Without a connection the line goes out unproto.
  EXPECT_EQ(exchange("x\r"), "x\r\n");
  EXPECT_EQ(sent_unproto(), "x\r");
}

TEST_F(Terminal, TheLineHolds255Characters) {
  set_station("QX0ZZZ");
  const std::string line(255, 'a');
  EXPECT_EQ(exchange(line), line);
  EXPECT_EQ(exchange("b"), "\a");
  EXPECT_EQ(line_length, 255);
  EXPECT_EQ(exchange("\r"), "\r\n");
  EXPECT_EQ(sent_unproto(), line + "\r");
}

TEST_F(Terminal, ControlRHidesTheLineSoWaitingDataIsShown) {
  exchange(typed_command("E"));
  LinkBlock* link = link_for_channel(1);
  link->state = 4;
  exchange(typed_command("S 1"));
  EXPECT_EQ(exchange("abc"), "abc");
  deliver(1, "news\r");
  EXPECT_EQ(exchange(""), "") << "not shown while typing";
  EXPECT_EQ(exchange("\x12"),
            "\b \b\b \b\b \b"
            "news\r\n");
  EXPECT_EQ(exchange("x"), "\a") << "keys other than control-R ring while hidden";
  EXPECT_EQ(exchange("\x12"), "abc");
  EXPECT_EQ(line_length, 3);
  EXPECT_EQ(exchange("\x12\x12\x12"), "\b \b\b \b\b \babc\b \b\b \b\b \b");
  EXPECT_EQ(exchange("\x12"), "abc");
  link->state = 0;
  exchange("\x15");
  EXPECT_EQ(exchange("\x12"), "") << "nothing to hide";
}

TEST_F(Terminal, DisplayPassShowsOnlyTheSelectedChannel) {
  LinkBlock* link = link_for_channel(3);
  std::memcpy(link->partner_call, address("QX3CCC", 1).data(), 7);
  link->state = 4;
  report_link_event(link, 1);
  deliver(3, "data\x01\r");
  deliver(5, "other");
  EXPECT_EQ(exchange(""), "");
  EXPECT_EQ(exchange(typed_command("S 3")), "* S 3\r\n" + terminal_text("QX3CCC-1") +
                                                "\r\n* (3) CONNECTED to QX3CCC-1 *\a\r\n" +
                                                "data^A\r\n");
  // With @M 1 control characters pass unchanged; BS and DEL are no longer edits.
  exchange(typed_command("@M 1"));
  deliver(3, "ab\x08\x01\r");
  EXPECT_EQ(exchange(""), "ab\x08\x01\r");
  exchange(typed_command("@M 0"));
  deliver(3,
          "\x08"
          "ab\x7f"
          "c");
  EXPECT_EQ(exchange(""), "ac");
  link->state = 0;
}

TEST_F(Terminal, OutputIsProducedOnlyIntoAnEmptyRing) {
  LinkBlock* link = link_for_channel(1);
  link->state = 4;
  current_channel = 1;
  deliver(1, "one");
  deliver(1, "two");
  host_service();
  host_service();
  EXPECT_EQ(drain_output(), "one");
  host_service();
  EXPECT_EQ(drain_output(), "two");
  link->state = 0;
}

}  // namespace
