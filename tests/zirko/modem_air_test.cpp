// Two drivers on one machine, each with a modem port on the same simulated channel: unproto
// frames and a whole connection go across through the modems' software HDLC.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

class ModemAir : public ZirkoTest {
 protected:
  std::string dir_b;  // the second driver's runtime directory

  void SetUp() override {
    ZirkoTest::SetUp();
    dir_b = base + "/rt-b";
  }
  void TearDown() override {
    if (test_util::file_exists(dir_b + "/int-fd")) run_in(dir_b, {"-N", "-U"}, "");
    ZirkoTest::TearDown();
  }

  test_util::ProcessResult run_in(const std::string& runtime, std::vector<std::string> args,
                                  const std::string& com1) {
    test_util::ProcessOptions o = options();
    o.env = {{"ZIRKO_RUNTIME_DIR", runtime}};
    if (!com1.empty()) o.env.emplace_back("ZIRKO_COM1", com1);
    return run(std::move(args), o);
  }
  // A driver with a 4800-baud modem port on COM1 on the channel file of this test.
  void start_station(const std::string& runtime) {
    auto r = run_in(runtime, {"-N", "-PCOM1", "-B4800"}, "air:" + base + "/channel");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_EQ(r.out, "");
  }
  // Collects the terminal output of c until it holds `needle` (at most 15 seconds).
  static std::string wait_for(Client& c, const std::string& needle) {
    std::string out;
    for (int i = 0; i < 150 && out.find(needle) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      out += c.drain();
    }
    return out;
  }
};

TEST_F(ModemAir, UnprotoFrameIsHeardByTheOtherDriver) {
  start_station(dir);
  start_station(dir_b);
  Client a, b;
  ASSERT_TRUE(a.connect_to(socket_path(0xFD)));
  ASSERT_TRUE(b.connect_to(dir_b + "/int-fd"));
  EXPECT_EQ(b.type("\x1bM U\r"), "* M U\r\n");
  EXPECT_EQ(a.type("\x1bI QX1AAA\r"), "* I QX1AAA\r\n");
  EXPECT_EQ(a.type("hello modem\r"), "hello modem\r\n");
  std::string heard = wait_for(b, "hello modem\r\n");
  EXPECT_NE(heard.find("fm QX1AAA to CQ ctl UI"), std::string::npos) << heard;
  EXPECT_EQ(b.type("\x1b@ST\r"), "* @ST\r\n* 0 COM1 TX 0 0 0 RX 1 0 0 *\r\n");
  EXPECT_EQ(a.type("\x1b@ST\r"), "* @ST\r\n* 0 COM1 TX 1 0 0 RX 0 0 0 *\r\n");
}

TEST_F(ModemAir, ConnectionCarriesDataAndEnds) {
  start_station(dir);
  start_station(dir_b);
  Client a, b;
  ASSERT_TRUE(a.connect_to(socket_path(0xFD)));
  ASSERT_TRUE(b.connect_to(dir_b + "/int-fd"));
  a.type("\x1bI QX1AAA\r");
  b.type("\x1bI QX2BBB\r");
  a.type("\x1bS 1\r");
  b.type("\x1bS 1\r");
  EXPECT_EQ(a.type("\x1b"
                   "C QX2BBB\r"),
            "* C QX2BBB\r\n");
  EXPECT_EQ(wait_for(a, "CONNECTED"), "\r\n* (1) CONNECTED to QX2BBB *\a\r\n");
  EXPECT_EQ(wait_for(b, "CONNECTED"), "\r\n* (1) CONNECTED to QX1AAA *\a\r\n");
  a.type("ping over air\r");
  EXPECT_EQ(wait_for(b, "\r\n"), "ping over air\r\n");
  b.type("pong\r");
  EXPECT_EQ(wait_for(a, "\r\n"), "pong\r\n");
  EXPECT_EQ(a.type("\x1b"
                   "D\r"),
            "* D\r\n");
  EXPECT_EQ(wait_for(a, "DISCONNECTED"), "\r\n* (1) DISCONNECTED fm QX2BBB *\a\r\n");
  EXPECT_EQ(wait_for(b, "DISCONNECTED"), "\r\n* (1) DISCONNECTED fm QX1AAA *\a\r\n");
}

TEST_F(ModemAir, ModemPortsNeedAChannelThatOpens) {
  struct Case {
    const char* com1;
    const char* text;
  } cases[] = {
      {"/dev/null", "Serial modems don't work in this system"},
      {"pty:/tmp/zirko-modem-pty", "Serial modems don't work in this system"},
      {"air:/nonexistent-dir/channel", "Port not present"},
  };
  for (const Case& c : cases) {
    auto r = run_in(dir, {"-N", "-PCOM1"}, c.com1);
    EXPECT_EQ(r.exit_code, 1) << c.com1;
    EXPECT_EQ(r.out, error_text(c.text)) << c.com1;
  }
  auto r = run_in(dir, {"-N", "-PLPT1"}, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, error_text("Port not present")) << "LPT1 is not there";
  EXPECT_FALSE(any_socket());
}

}  // namespace
}  // namespace zirko_test
