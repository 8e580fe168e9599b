#include <cstring>
#include <string>

#include "driver/host/host_fixture.h"

namespace {

class Monitor : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    to_host_mode();
  }
  void TearDown() override {
    drsi_messages = drsi_emulation = false;
    for (int c = 1; c <= link_count; ++c) link_for_channel(c)->state = 0;
    HostTest::TearDown();
  }
  static std::string poll() { return exchange(command_frame(0, "G")); }
};

const std::string kSrc = address("QX3CCC");
const std::string kDest = address("QX2BBB");

struct HeaderCase {
  std::string name;
  Message* (*frame)();
  int code;
  std::string header;
};

// With version 2.2 switched off (@E 0): the texts of a version 2.0 station.
TEST_F(Monitor, HeaderTexts) {
  link_params.v22 = 0;
  const HeaderCase cases[] = {
      {"I command", [] { return make_frame(kDest, kSrc, 0x42, "\xf0hi"); }, 5,
       "fm QX3CCC to QX2BBB ctl I21^ pid F0"},
      {"I with P", [] { return make_frame(kDest, kSrc, 0x52, "\xf0hi"); }, 5,
       "fm QX3CCC to QX2BBB ctl I21+ pid F0"},
      {"I, PID only", [] { return make_frame(kDest, kSrc, 0x00, "\xcf"); }, 4,
       "fm QX3CCC to QX2BBB ctl I00^ pid CF"},
      {"SABM", [] { return make_frame(kDest, kSrc, 0x3F); }, 4, "fm QX3CCC to QX2BBB ctl SABM+"},
      {"UA response", [] { return make_frame(kDest, kSrc, 0x73, "", false, true); }, 4,
       "fm QX3CCC to QX2BBB ctl UA-"},
      {"DM response no F", [] { return make_frame(kDest, kSrc, 0x0F, "", false, true); }, 4,
       "fm QX3CCC to QX2BBB ctl DMv"},
      {"DISC version 1", [] { return make_frame(kDest, kSrc, 0x53, "", false, false); }, 4,
       "fm QX3CCC to QX2BBB ctl DISC"},
      {"FRMR", [] { return make_frame(kDest, kSrc, 0x87, "\x11\x22\x33"); }, 4,
       "fm QX3CCC to QX2BBB ctl FRMR112233^"},
      {"unknown U v2", [] { return make_frame(kDest, kSrc, 0x7F); }, 4,
       "fm QX3CCC to QX2BBB ctl ?7FH+"},
      {"unknown U v1", [] { return make_frame(kDest, kSrc, 0x7F, "", true, true); }, 4,
       "fm QX3CCC to QX2BBB ctl ?6FH"},
      {"RR", [] { return make_frame(kDest, kSrc, 0x21); }, 4, "fm QX3CCC to QX2BBB ctl RR1^"},
      {"RNR", [] { return make_frame(kDest, kSrc, 0xB5); }, 4, "fm QX3CCC to QX2BBB ctl RNR5+"},
      {"REJ", [] { return make_frame(kDest, kSrc, 0x69, "", false, true); }, 4,
       "fm QX3CCC to QX2BBB ctl REJ3v"},
      {"SREJ", [] { return make_frame(kDest, kSrc, 0xED); }, 4, "fm QX3CCC to QX2BBB ctl ?EDH7^"},
      {"UI empty", [] { return make_frame(kDest, kSrc, 0x03); }, 4,
       "fm QX3CCC to QX2BBB ctl UI^ pid 00"},
      {"UI PID only", [] { return make_frame(kDest, kSrc, 0x03, "\xf0"); }, 4,
       "fm QX3CCC to QX2BBB ctl UI^ pid F0"},
      {"digipeated",
       [] {
         return make_frame(kDest, kSrc, 0x03, "\xf0x", true, false,
                           address("QX5EEE") + address("QX6FFF", 1));
       },
       5, "fm QX3CCC to QX2BBB via QX5EEE QX6FFF-1 ctl UI^ pid F0"},
      {"repeated by the first",
       [] {
         std::string path = address("QX5EEE") + address("QX6FFF");
         path[6] = static_cast<char>(path[6] | 0x80);
         return make_frame(kDest, kSrc, 0x03, "\xf0x", true, false, path);
       },
       5, "fm QX3CCC to QX2BBB via QX5EEE* QX6FFF ctl UI^ pid F0"},
      {"repeated by both",
       [] {
         std::string path = address("QX5EEE") + address("QX6FFF");
         path[6] = static_cast<char>(path[6] | 0x80);
         path[13] = static_cast<char>(path[13] | 0x80);
         return make_frame(kDest, kSrc, 0x03, "\xf0x", true, false, path);
       },
       5, "fm QX3CCC to QX2BBB via QX5EEE QX6FFF* ctl UI^ pid F0"},
      {"DAMA master",
       [] {
         std::string src = kSrc;
         src[6] = static_cast<char>(src[6] & ~0x20);
         return make_frame(kDest, src, 0x21, "", false, true);
       },
       4, "fm QX3CCC to QX2BBB ctl RR1v [DAMA]"},
  };
  EXPECT_EQ(exchange(command_frame(0, "M IUS")), reply(0, 0));
  for (const HeaderCase& c : cases) {
    monitor_frame(c.frame());
    EXPECT_EQ(poll(), reply(0, c.code, c.header)) << c.name;
    if (c.code == 5) poll();
  }
  EXPECT_EQ(poll(), reply(0, 0));
}

// An FRMR carries three information bytes (five on a modulo-128 link); a longer one heard on
// the air must not make a header longer than the output ring, which would cut the reply.
TEST_F(Monitor, FrameRejectShowsItsThreeBytesHoweverLongTheFrame) {
  exchange(command_frame(0, "M S"));
  const std::string rejected = "\x11\x22\x33";
  const struct {
    const char* name;
    std::string info;
    std::string header;
  } cases[] = {
      {"none", "", "fm QX3CCC to QX2BBB ctl FRMR^"},
      {"one", "\x11", "fm QX3CCC to QX2BBB ctl FRMR11^"},
      {"three", rejected, "fm QX3CCC to QX2BBB ctl FRMR112233^"},
      {"241", rejected + std::string(238, 'x'), "fm QX3CCC to QX2BBB ctl FRMR112233^"},
      {"256", rejected + std::string(253, '\xff'), "fm QX3CCC to QX2BBB ctl FRMR112233^"},
  };
  for (const auto& c : cases) {
    monitor_frame(make_frame(kDest, kSrc, 0x87, c.info));
    EXPECT_EQ(poll(), reply(0, 4, c.header)) << c.name;
  }
  EXPECT_EQ(poll(), reply(0, 0)) << "the host is still in step";

  // In terminal mode the bytes beyond the three are not shown as information either.
  exchange(command_frame(0, "JHOST 0"));
  exchange(typed_command("E 0"));
  monitor_frame(make_frame(kDest, kSrc, 0x87, rejected + std::string(300, 'x')));
  EXPECT_EQ(exchange(""), "\r\nfm QX3CCC to QX2BBB ctl FRMR112233^\r\n");
}

// With version 2.2 on: SABME, SREJ and XID by name, and the 7-bit sequence numbers of the
// frames of a modulo-128 link of this station.
TEST_F(Monitor, HeaderTextsOfVersion22) {
  const HeaderCase cases[] = {
      {"SABME", [] { return make_frame(kDest, kSrc, 0x7F); }, 4, "fm QX3CCC to QX2BBB ctl SABME+"},
      {"SABME v1", [] { return make_frame(kDest, kSrc, 0x7F, "", true, true); }, 4,
       "fm QX3CCC to QX2BBB ctl SABME"},
      {"SREJ modulo 8", [] { return make_frame(kDest, kSrc, 0xED); }, 4,
       "fm QX3CCC to QX2BBB ctl SREJ7^"},
      {"XID", [] { return make_frame(kDest, kSrc, 0xBF, "\x82\x80\x00\x00"); }, 4,
       "fm QX3CCC to QX2BBB ctl XID+"},
      {"other station's I frame, read modulo 8",
       [] { return make_frame(kDest, address("QX7GGG"), 0x42, "\x04\xf0hi"); }, 5,
       "fm QX7GGG to QX2BBB ctl I21^ pid 04"},
      {"I frame of the link", [] { return make_frame(kDest, kSrc, 0xF4, "\xf5\xf0hi"); }, 5,
       "fm QX3CCC to QX2BBB ctl I122.122+ pid F0"},
      {"SREJ of the link", [] { return make_frame(kSrc, kDest, 0x0D, "\x12", false, true); }, 4,
       "fm QX2BBB to QX3CCC ctl SREJ9v"},
      {"RR of the link", [] { return make_frame(kDest, kSrc, 0x01, "\xff"); }, 4,
       "fm QX3CCC to QX2BBB ctl RR127+"},
  };
  LinkBlock* link = link_for_channel(2);
  std::memcpy(link->own_call, kDest.data(), kAddressSize);
  std::memcpy(link->partner_call, kSrc.data(), kAddressSize);
  link->port = 0;
  link->state = 4;
  link->modulus = kModulo128;
  EXPECT_EQ(exchange(command_frame(0, "M IUS")), reply(0, 0));
  for (const HeaderCase& c : cases) {
    monitor_frame(c.frame());
    EXPECT_EQ(poll(), reply(0, c.code, c.header)) << c.name;
    if (c.code == 5) poll();
  }
  link->modulus = kModulo8;
}

TEST_F(Monitor, FrameRejectOfAnExtendedLinkShowsFiveBytes) {
  exchange(command_frame(0, "M S"));
  LinkBlock* link = link_for_channel(2);
  std::memcpy(link->own_call, kDest.data(), kAddressSize);
  std::memcpy(link->partner_call, kSrc.data(), kAddressSize);
  link->port = 0;
  link->state = 4;
  link->modulus = kModulo128;
  const std::string info = "\x11\x22\x33\x44\x55\x66\x77";
  monitor_frame(make_frame(kDest, kSrc, 0x87, info, false, true));
  EXPECT_EQ(poll(), reply(0, 4, "fm QX3CCC to QX2BBB ctl FRMR1122334455v"));
  monitor_frame(make_frame(kSrc, kDest, 0x87, info, false, true));
  EXPECT_EQ(poll(), reply(0, 4, "fm QX2BBB to QX3CCC ctl FRMR1122334455v")) << "sent by us";
  monitor_frame(make_frame(kDest, address("QX7GGG"), 0x87, info, false, true));
  EXPECT_EQ(poll(), reply(0, 4, "fm QX7GGG to QX2BBB ctl FRMR112233v")) << "another station";
  link->modulus = kModulo8;
}

TEST_F(Monitor, PortInDrsiForm) {
  exchange(command_frame(0, "M U"));
  drsi_messages = true;
  monitor_frame(make_frame(kDest, kSrc, 0x03, "", true, false, "", 4));
  EXPECT_EQ(poll(), reply(0, 4, "4:fm QX3CCC to QX2BBB ctl UI^ pid 00"));
  drsi_emulation = true;
  monitor_frame(make_frame(kDest, kSrc, 0x03, "", true, false, "", 4));
  EXPECT_EQ(poll(), reply(0, 4, "4: fm QX3CCC to QX2BBB ctl UI^ pid 00"));
}

TEST_F(Monitor, TypeFilter) {
  const struct {
    std::uint8_t control;
    const char* shown_by;
  } frames[] = {{0x03, "U"}, {0x00, "I"}, {0x01, "S"}, {0x2F, "S"}, {0x43, "S"},
                {0x63, "S"}, {0x0F, "S"}, {0x87, "S"}, {0x09, "S"}};
  for (const char* flags : {"U", "I", "S", "N", "C"}) {
    exchange(command_frame(0, std::string("M ") + flags));
    for (const auto& f : frames) {
      monitor_frame(make_frame(kDest, kSrc, f.control));
      const bool shown = std::string(f.shown_by) == flags;
      EXPECT_EQ(queue_empty(monitor_display_queue), !shown) << flags << " " << int{f.control};
      queue_purge(monitor_display_queue);
    }
  }
}

TEST_F(Monitor, CallListFilter) {
  exchange(command_frame(0, "M U + QX3CCC"));
  monitor_frame(make_frame(kDest, kSrc, 0x03, "", true, false, address("QX9ZZZ")));
  monitor_frame(make_frame(kDest, address("QX9ZZZ"), 0x03, "", true, false, kSrc));
  monitor_frame(make_frame(kSrc, address("QX9ZZZ"), 0x03));
  EXPECT_EQ(queue_count(monitor_display_queue), 2) << "source or destination, not digipeater";
  queue_purge(monitor_display_queue);
  exchange(command_frame(0, "M U - QX3CCC-0 QX2BBB"));
  monitor_frame(make_frame(kDest, address("QX9ZZZ"), 0x03));
  monitor_frame(make_frame(address("QX8YYY"), kSrc, 0x03));
  monitor_frame(make_frame(address("QX8YYY"), address("QX3CCC", 1), 0x03));
  EXPECT_EQ(queue_count(monitor_display_queue), 1) << "only the SSID 1 frame passes";
  // The filter runs again at poll time with the settings of then.
  exchange(command_frame(0, "M U + QX8YYY"));
  EXPECT_EQ(poll(), reply(0, 4, "fm QX3CCC-1 to QX8YYY ctl UI^ pid 00"));
}

TEST_F(Monitor, NothingWhileTheSelectedChannelIsConnected) {
  exchange(command_frame(0, "JHOST 0"));
  exchange(typed_command("E 0"));
  exchange(typed_command("M U"));
  link_for_channel(1)->state = 4;
  exchange(typed_command("S 1"));
  monitor_frame(make_frame(kDest, kSrc, 0x03, "\xf0hi"));
  EXPECT_TRUE(queue_empty(monitor_display_queue));
  exchange(typed_command("M UC"));
  monitor_frame(make_frame(kDest, kSrc, 0x03, "\xf0hi\x01\r"));
  EXPECT_EQ(exchange(""), "\r\nfm QX3CCC to QX2BBB ctl UI^ pid F0\r\nhi^A\r\n\r\n");
  monitor_frame(make_frame(kDest, kSrc, 0x21));
  EXPECT_EQ(exchange(""), "");
  exchange(typed_command("M IUS"));
  monitor_frame(make_frame(kDest, kSrc, 0x21));
  monitor_frame(make_frame(kDest, kSrc, 0x03, "\xf0"));
  EXPECT_TRUE(queue_empty(monitor_display_queue));
  exchange(typed_command("S 0"));
  monitor_frame(make_frame(kDest, kSrc, 0x21));
  monitor_frame(make_frame(kDest, kSrc, 0x03, "\xf0"));
  EXPECT_EQ(exchange(""),
            "\r\nfm QX3CCC to QX2BBB ctl RR1^\r\n"
            "\r\nfm QX3CCC to QX2BBB ctl UI^ pid F0\r\n");
}

}  // namespace
