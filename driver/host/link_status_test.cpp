#include <string>

#include "driver/host/host_fixture.h"

namespace {

class LinkStatus : public HostTest {
 protected:
  void TearDown() override {
    for (int c = 1; c <= link_count; ++c) link_for_channel(c)->state = 0;
    HostTest::TearDown();
  }
  // A connected link with `queued` frames on its send_queue, `unacked` of them sent.
  static LinkBlock* busy_link(int channel, int queued, int unacked, int state = 4) {
    LinkBlock* link = link_for_channel(channel);
    std::memcpy(link->partner_call, address("QX1AAA", 5).data(), 7);
    std::memcpy(link->path, address("QX2BBB").data(), 7);
    link->path[7] = 0;
    link->state = static_cast<std::uint8_t>(state);
    for (int i = 0; i < queued; ++i) {
      queue_append(&link->send_queue, buffer_get());
      ++link->send_count;
    }
    link->va = 6;
    link->vs = static_cast<std::uint8_t>((6 + unacked) & 7);
    link->retries = 3;
    link->t1 = 0;
    return link;
  }
  static void waiting(int channel, std::uint8_t kind) {
    Message* m = buffer_get();
    m->kind = kind;
    queue_append(host_queue(channel), m);
  }
};

TEST_F(LinkStatus, TerminalBlocks) {
  exchange(typed_command("E 0"));
  EXPECT_EQ(exchange(typed_command("L 0")), "+(0) CQ\r\n");
  EXPECT_EQ(exchange(typed_command("L 11")), terminal_error("INVALID VALUE: 11"));
  EXPECT_EQ(exchange(typed_command("L 10")), " (10) \r\n");
  busy_link(2, 3, 2);
  waiting(2, 0);
  waiting(2, 1);
  EXPECT_EQ(exchange(typed_command("L 2")),
            " (2) QX1AAA-5 via QX2BBB\r\n      receive 2   send 1   unacked 2   retries 3\r\n");
  busy_link(3, 0, 0);
  EXPECT_EQ(exchange(typed_command("L 3")),
            " (3) QX1AAA-5 via QX2BBB\r\n      receive 0   send 0   unacked 0\r\n");
  link_for_channel(3)->t1 = 5;
  EXPECT_EQ(exchange(typed_command("L 3")),
            " (3) QX1AAA-5 via QX2BBB\r\n      receive 0   send 0   unacked 0   retries 3\r\n");
  link_for_channel(3)->t1 = 0;
  link_for_channel(3)->state = 3;
  EXPECT_EQ(exchange(typed_command("L 3")),
            " (3) QX1AAA-5 via QX2BBB\r\n      receive 0   send 0   unacked 0   retries 3\r\n");
  waiting(5, 0);
  std::string all = "+(0) CQ\r\n (1) \r\n";
  all += " (2) QX1AAA-5 via QX2BBB\r\n      receive 2   send 1   unacked 2   retries 3\r\n";
  all += " (3) QX1AAA-5 via QX2BBB\r\n      receive 0   send 0   unacked 0   retries 3\r\n";
  all += " (4) \r\n (5) \r\n      receive 1\r\n";
  for (int c = 6; c <= 10; ++c) all += " (" + std::to_string(c) + ") \r\n";
  EXPECT_EQ(exchange(typed_command("L")), all);
  exchange(typed_command("S 5"));
  EXPECT_EQ(exchange(typed_command("L 5")).substr(0, 5), "+(5) ");
}

TEST_F(LinkStatus, HostModeNumbers) {
  to_host_mode();
  EXPECT_EQ(exchange(command_frame(3, "L")), reply(3, 1, "0 0 0 0 0 0"));
  EXPECT_EQ(exchange(command_frame(0, "L 99")), reply(0, 1, "0 0"));
  LinkBlock* link = busy_link(2, 3, 2);
  waiting(2, 0);
  waiting(2, 3);
  waiting(2, 1);
  EXPECT_EQ(exchange(command_frame(2, "L")), reply(2, 1, "2 1 1 2 3 4"));
  link->t1 = 9;
  EXPECT_EQ(exchange(command_frame(2, "L")), reply(2, 1, "2 1 1 2 4 4"));
  busy_link(4, 0, 0, 5);
  EXPECT_EQ(exchange(command_frame(4, "L")), reply(4, 1, "0 0 0 0 3 5"));
  std::memcpy(tx_dest, address("QX4DDD").data(), 7);
  tx_path[0] = 0;
  report_link_event(nullptr, 9);
  host_params.monitor_flags = 2;
  monitor_frame(make_frame(address("QX2BBB"), address("QX3CCC"), 0x03));
  host_params.monitor_flags = 0;  // counted although the filter would drop it now
  EXPECT_EQ(exchange(command_frame(0, "L")), reply(0, 1, "1 1"));
}

}  // namespace
