// SCC ports of a running driver: the card behind ZIRKO_SCC, and frames between drivers on one
// simulated radio channel.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

class SccDrivers : public ZirkoTest {
 protected:
  void SetUp() override {
    ZirkoTest::SetUp();
    other_dir = base + "/rt2";
    channel = base + "/channel";
  }
  void TearDown() override {
    if (test_util::file_exists(other_dir + "/int-fd")) run({"-N", "-U"}, other());
    ZirkoTest::TearDown();
  }
  // The second driver, in its own runtime directory.
  test_util::ProcessOptions other() const {
    test_util::ProcessOptions o = options();
    o.env = {{"ZIRKO_RUNTIME_DIR", other_dir}};
    return o;
  }
  static test_util::ProcessOptions with(test_util::ProcessOptions o, const std::string& name,
                                        const std::string& value) {
    o.env.push_back({name, value});
    return o;
  }
  // Collects a driver's output until `needle` appears (or 20 seconds pass).
  static std::string wait_for(Client& c, const std::string& needle) {
    std::string out;
    for (int i = 0; i < 200 && out.find(needle) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      out += c.drain();
    }
    return out;
  }
  // Sends a line as unproto text from `from` and returns what `to` monitors (the sender
  // monitors its own frame too).
  std::string unproto(Client& from, Client& to, const std::string& text) {
    from.type(text + "\r");
    std::string heard = wait_for(to, text + "\r\n\r\n");
    wait_for(from, text + "\r\n\r\n");
    return heard;
  }

  std::string other_dir;
  std::string channel;
};

TEST_F(SccDrivers, CardAbsentWithoutZirkoScc) {
  for (const char* spec : {"-POSCC", "-PUSCC:300:7:1103"}) {
    auto r = run({spec});
    EXPECT_EQ(r.exit_code, 1) << spec;
    EXPECT_EQ(r.out, error_text("Port not present")) << spec;
  }
}

TEST_F(SccDrivers, SccAndModemStationsHearEachOther) {
  ASSERT_EQ(run({"-N", "-PUSCC:300:7:1", "-B1200"}, with(options(), "ZIRKO_SCC", "air:" + channel))
                .exit_code,
            0);
  ASSERT_EQ(
      run({"-N", "-PCOM1", "-B1200"}, with(other(), "ZIRKO_COM1", "air:" + channel)).exit_code, 0);
  Client scc, modem;
  ASSERT_TRUE(scc.connect_to(dir + "/int-fd"));
  ASSERT_TRUE(modem.connect_to(other_dir + "/int-fd"));
  scc.type("\x1bI QX1AAA\r\x1bM UISC\r");
  modem.type("\x1bI QX2BBB\r\x1bM UISC\r");
  EXPECT_EQ(unproto(scc, modem, "hello from the scc"),
            "\r\nfm QX1AAA to CQ ctl UI+ pid F0\r\nhello from the scc\r\n\r\n");
  EXPECT_EQ(unproto(modem, scc, "and back from the modem"),
            "\r\nfm QX2BBB to CQ ctl UI+ pid F0\r\nand back from the modem\r\n\r\n");
}

TEST_F(SccDrivers, TwoSccCardsOnOneChannel) {
  // An OSCC with its timer channel (mode 4 port on channel 0) and a USCC (mode 1).
  ASSERT_EQ(
      run({"-N", "-POSCC:150:3:4005"}, with(options(), "ZIRKO_SCC", "air:" + channel)).exit_code,
      0);
  ASSERT_EQ(run({"-N", "-PUSCC:300:7:1"}, with(other(), "ZIRKO_SCC", "air:" + channel)).exit_code,
            0);
  Client a, b;
  ASSERT_TRUE(a.connect_to(dir + "/int-fd"));
  ASSERT_TRUE(b.connect_to(other_dir + "/int-fd"));
  a.type("\x1bI QX1AAA\r\x1bM UISC\r");
  b.type("\x1bI QX2BBB\r\x1bM UISC\r");
  EXPECT_EQ(unproto(a, b, "one"), "\r\nfm QX1AAA to CQ ctl UI+ pid F0\r\none\r\n\r\n");
  EXPECT_EQ(unproto(b, a, "two"), "\r\nfm QX2BBB to CQ ctl UI+ pid F0\r\ntwo\r\n\r\n");
}

}  // namespace
}  // namespace zirko_test
