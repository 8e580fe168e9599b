#include <string>

#include "driver/host/host_fixture.h"
#include "driver/host/host_output.h"
#include "driver/ports/port_table.h"

namespace {

class HostMode : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    to_host_mode();
  }
  // Data (kind 0) for a channel, as the link layer delivers it.
  static void deliver(int channel, const std::string& bytes) {
    Message* m = buffer_get();
    m->link = link_ref(link_for_channel(channel));
    m->flags = 0xF0;
    for (char c : bytes) message_put(m, static_cast<std::uint8_t>(c));
    message_rewind(m);
    deliver_to_host(m);
  }
  static void link_event(int channel, int event, const char* partner) {
    LinkBlock* link = link_for_channel(channel);
    std::memcpy(link->partner_call, address(partner).data(), 7);
    link->state = 4;
    report_link_event(link, event);
  }
  static Message* first_frame_sent(int port) {
    Message* m = queue_first(tx_queue[port]);
    return m != nullptr ? m : queue_first(l2_input);
  }
  static std::string bytes_of(Message* m) {
    std::string out;
    message_rewind(m);
    while (message_remaining(m)) out.push_back(static_cast<char>(message_get(m)));
    return out;
  }
};

TEST_F(HostMode, CommandRepliesByCode) {
  EXPECT_EQ(exchange(command_frame(0, "E")), reply(0, 1, "1"));
  EXPECT_EQ(exchange(command_frame(0, "E 0")), reply(0, 0));
  EXPECT_EQ(exchange(command_frame(0, "E 2")), reply(0, 2, "INVALID VALUE: 2"));
  EXPECT_EQ(exchange(command_frame(0, "   ")), reply(0, 0));
  EXPECT_EQ(exchange(command_frame(3, "K")), reply(3, 2, "INVALID COMMAND: K"));
}

TEST_F(HostMode, ChannelNumbers) {
  EXPECT_EQ(exchange(command_frame(10, "@S")), reply(10, 1, "0"));
  EXPECT_EQ(exchange(command_frame(11, "@S")), reply(11, 2, "INVALID CHANNEL NUMBER"));
  EXPECT_EQ(exchange(host_frame(11, 0, "data")), reply(11, 2, "INVALID CHANNEL NUMBER"));
  EXPECT_EQ(exchange(command_frame(255, "L")), reply(255, 2, "INVALID CHANNEL NUMBER"));
  EXPECT_EQ(exchange(host_frame(255, 0, "G")), reply(255, 2, "INVALID CHANNEL NUMBER"));
  EXPECT_EQ(exchange(command_frame(255, "g")), std::string("\xff\x01\x00", 3));
}

TEST_F(HostMode, AllChannelsPollNamesWaitingChannels) {
  deliver(2, "hello");
  link_event(10, 1, "QX1AAA");
  EXPECT_EQ(exchange(command_frame(255, "G anything")), std::string("\xff\x01\x03\x0b\x00", 5));
  current_channel = 0;
  set_station("QX0ZZZ");
  std::memcpy(tx_dest, address("QX2BBB").data(), 7);
  tx_path[0] = 0;
  tx_port = 0;
  report_link_event(nullptr, 9);
  EXPECT_EQ(exchange(command_frame(255, "G")), std::string("\xff\x01\x01\x03\x0b\x00", 6));
}

TEST_F(HostMode, FramesSplitOverManyCallsAndOneFramePerCall) {
  const std::string two = command_frame(0, "E") + command_frame(1, "@S");
  for (char c : two) write_byte(static_cast<std::uint8_t>(c));
  host_service();
  EXPECT_EQ(drain_output(), reply(0, 1, "1"));
  host_service();
  EXPECT_EQ(drain_output(), reply(1, 1, "0"));
  host_service();
  EXPECT_EQ(drain_output(), "");
  // One byte per call, with idle calls in between, still makes one frame.
  std::string out;
  for (char c : command_frame(0, "T 30")) {
    write_byte(static_cast<std::uint8_t>(c));
    host_service();
    host_service();
    out += drain_output();
  }
  EXPECT_EQ(out, reply(0, 0));
  EXPECT_EQ(port_table[0].txdelay, 30);
}

TEST_F(HostMode, FullLengthFrameFillsTheLine) {
  const std::string line = "U 1 " + std::string(252, 'x');
  ASSERT_EQ(line.size(), 256u);
  EXPECT_EQ(exchange(command_frame(0, line)), reply(0, 2, "MESSAGE TOO LONG"));
  const std::string data(256, 'd');
  set_station("QX0ZZZ");
  EXPECT_EQ(exchange(host_frame(0, 0, data)), reply(0, 0));
  Message* sent = first_frame_sent(0);
  ASSERT_NE(sent, nullptr);
  const std::string frame = bytes_of(sent);
  ASSERT_EQ(frame.size(), 14u + 1 + 1 + 256);
  EXPECT_EQ(frame.substr(16), data);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[14]), 0x13) << "UI with P";
  EXPECT_EQ(static_cast<std::uint8_t>(frame[15]), 0xF0);
}

TEST_F(HostMode, DataForChannelZeroAndUnconnectedChannels) {
  EXPECT_EQ(exchange(host_frame(0, 0, "hi")), reply(0, 2, "NO SOURCE CALLSIGN"));
  EXPECT_EQ(exchange(host_frame(3, 0, "hi")), reply(3, 0));
  EXPECT_EQ(queue_first(tx_queue[0]), nullptr);
  EXPECT_EQ(queue_first(l2_input), nullptr);
  EXPECT_EQ(link_for_channel(3)->send_count, 0);
  // Any code but 1 is data.
  LinkBlock* link = link_for_channel(3);
  link->state = 4;
  EXPECT_EQ(exchange(host_frame(3, 9, "abc")), reply(3, 0));
  EXPECT_EQ(link->send_count, 1);
  EXPECT_EQ(bytes_of(queue_first(&link->send_queue)), "abc");
  EXPECT_EQ(queue_first(&link->send_queue)->flags, 0xF0);
  link->state = 0;
}

TEST_F(HostMode, BusyPoolRefusesData) {
  std::vector<Buffer*> taken;
  while (buffer_pool.free_count > 128) taken.push_back(buffer_get());
  set_station("QX0ZZZ");
  EXPECT_EQ(exchange(host_frame(0, 0, "hi")), reply(0, 2, "TNC BUSY - LINE IGNORED"));
  buffer_put(taken.back());
  taken.pop_back();
  EXPECT_EQ(exchange(host_frame(0, 0, "hi")), reply(0, 0));
  for (Buffer* b : taken) buffer_put(b);
}

TEST_F(HostMode, OutputRingHoldsAtMost512Bytes) {
  for (int i = 0; i < 200; ++i) {
    for (char c : command_frame(0, "E")) write_byte(static_cast<std::uint8_t>(c));
    host_service();
  }
  EXPECT_EQ(ring_pending(host_out_ring), 512);
  std::string expected;
  for (int i = 0; i < 128; ++i) expected += reply(0, 1, "1");
  EXPECT_EQ(drain_output(), expected);
  // A reply cut at the limit: 510 bytes pending leave room for two of its four bytes.
  for (int i = 0; i < 510; ++i) host_put('.');
  for (char c : command_frame(0, "E")) write_byte(static_cast<std::uint8_t>(c));
  host_service();
  EXPECT_EQ(drain_output(), std::string(510, '.') + std::string("\x00\x01", 2));
}

TEST_F(HostMode, PollOfAConnectionChannel) {
  EXPECT_EQ(exchange(command_frame(4, "G")), reply(4, 0));
  link_event(4, 1, "QX1AAA");
  deliver(4, "first");
  deliver(4, "");
  deliver(4, "second");
  // Data only: the link message is skipped and stays.
  EXPECT_EQ(exchange(command_frame(4, "G 0")), std::string("\x04\x07\x04", 3) + "first");
  EXPECT_EQ(exchange(command_frame(4, "G0")), std::string("\x04\x07\x05", 3) + "second");
  EXPECT_EQ(exchange(command_frame(4, "G 0")), reply(4, 0));
  EXPECT_EQ(exchange(command_frame(4, "G")), reply(4, 3, "(4) CONNECTED to QX1AAA"));
  EXPECT_EQ(exchange(command_frame(4, "G 2")), reply(4, 2, "INVALID VALUE: 2"));
  link_event(4, 2, "QX1AAA");
  deliver(4, "third");
  EXPECT_EQ(exchange(command_frame(4, "G 1")), reply(4, 3, "(4) DISCONNECTED fm QX1AAA"));
  EXPECT_EQ(exchange(command_frame(4, "G 1")), reply(4, 0));
  EXPECT_EQ(exchange(command_frame(4, "G")), std::string("\x04\x07\x04", 3) + "third");
  link_for_channel(4)->state = 0;
}

TEST_F(HostMode, PollOfChannelZeroOrder) {
  set_station("QX0ZZZ");
  host_params.monitor_flags = 7;
  monitor_frame(make_frame(address("QX2BBB"), address("QX3CCC"), 0x03, "\xf0info"));
  monitor_frame(make_frame(address("QX2BBB"), address("QX3CCC"), 0x3F));
  std::memcpy(tx_dest, address("QX4DDD").data(), 7);
  tx_path[0] = 0;
  tx_port = 0;
  report_link_event(nullptr, 9);
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 3, "CONNECT REQUEST fm QX4DDD"));
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 5, "fm QX3CCC to QX2BBB ctl UI^ pid F0"));
  // Status only skips the waiting information field, which is still delivered afterwards.
  EXPECT_EQ(exchange(command_frame(0, "G 1")), reply(0, 0));
  EXPECT_EQ(exchange(command_frame(0, "G")), std::string("\x00\x06\x03info", 7));
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 4, "fm QX3CCC to QX2BBB ctl SABM+"));
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 0));
}

TEST_F(HostMode, MonitorFrameRejectedAtPollTimeGivesCodeZero) {
  host_params.monitor_flags = 2;
  monitor_frame(make_frame(address("QX2BBB"), address("QX3CCC"), 0x03, "\xf0x"));
  EXPECT_EQ(exchange(command_frame(255, "G")), std::string("\xff\x01\x01\x00", 4));
  host_params.monitor_flags = 1;
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 0));
  EXPECT_EQ(exchange(command_frame(255, "G")), std::string("\xff\x01\x00", 3));
}

TEST_F(HostMode, LongMonitorInformationComesInPiecesOf256) {
  host_params.monitor_flags = 2;
  const std::string info(300, 'i');
  monitor_frame(make_frame(address("QX2BBB"), address("QX3CCC"), 0x03, "\xf0" + info));
  EXPECT_EQ(exchange(command_frame(0, "G")).substr(0, 2), std::string("\x00\x05", 2));
  EXPECT_EQ(exchange(command_frame(0, "G")), std::string("\x00\x06\xff", 3) + info.substr(0, 256));
  EXPECT_EQ(exchange(command_frame(0, "G")), std::string("\x00\x06\x2b", 3) + info.substr(256));
  EXPECT_EQ(exchange(command_frame(0, "G")), reply(0, 0));
}

TEST_F(HostMode, LeavingHostMode) {
  EXPECT_EQ(exchange(command_frame(0, "J HOST")), reply(0, 1, "1"));
  EXPECT_EQ(exchange(command_frame(0, "jhost 0 and more")), reply(0, 0));
  EXPECT_EQ(host_mode, 0);
  to_host_mode();
  EXPECT_EQ(exchange(command_frame(2, "qres")), "");
  EXPECT_EQ(host_mode, 0);
  EXPECT_EQ(exchange(typed_command("E")), "* E\r\n" + terminal_text("1"));
}

}  // namespace
