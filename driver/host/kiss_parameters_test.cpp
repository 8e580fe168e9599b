// The parameter commands that reach a KISS TNC as parameter frames, and the port layer's
// information in P and @ST.
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/host/host_fixture.h"
#include "driver/ports/kiss_port.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kFend = 0xC0;

class KissParameters : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    setenv("ZIRKO_COM1", "/dev/null", 1);
    port_table_clear();
    std::string port_text = "KISS1";
    ASSERT_EQ(port_attach(port_text.data()), kErrNone);
    k = &kiss_ports[0];
    k->line.resource.clear();  // keeps what is sent for the test to read
    to_host_mode();
  }
  void TearDown() override {
    kiss_stop(k);
    port_table_clear();
    HostTest::TearDown();
  }
  Bytes sent() {
    Bytes out(k->line.out, k->line.out + k->line.out_len);
    k->line.out_len = 0;
    while (kiss_tx_ready(k)) {
      out.insert(out.end(), k->line.out, k->line.out + k->line.out_len);
      k->line.out_len = 0;
    }
    return out;
  }
  static std::string cmd(const std::string& line) { return exchange(command_frame(0, line)); }
  KissPort* k = nullptr;
};

TEST_F(KissParameters, SettingsBecomeParameterFrames) {
  sent();
  EXPECT_EQ(cmd("T 30"), reply(0, 0));
  EXPECT_EQ(cmd("P 100"), reply(0, 0));
  EXPECT_EQ(cmd("W 5"), reply(0, 0));
  EXPECT_EQ(cmd("@TA 300"), reply(0, 0));
  EXPECT_EQ(cmd("@D 1"), reply(0, 0));
  EXPECT_EQ(cmd("X 0"), reply(0, 0));
  EXPECT_EQ(cmd("@C 5"), reply(0, 0));
  EXPECT_EQ(cmd("T 200"), reply(0, 2, "INVALID VALUE: 200"));
  EXPECT_EQ(sent(), (Bytes{kFend, 1,     30,    kFend, kFend, 2,     100,   kFend, kFend, 3,
                           5,     kFend, kFend, 4,     255,   kFend, kFend, 5,     1,     kFend}));
  EXPECT_EQ(cmd("@TA"), reply(0, 1, "300"));
  EXPECT_EQ(cmd("T 1: 9"), reply(0, 0)) << "port 1 has no TNC";
  EXPECT_EQ(sent(), Bytes{});
}

TEST_F(KissParameters, PortInformation) {
  EXPECT_EQ(cmd("@ST"), reply(0, 1, "0 COM1 TX 0 0 0 RX 0 0 0"));
  k->error_count = 3;
  EXPECT_EQ(cmd("@ST 0:"), reply(0, 1, "0 COM1 TX 0 0 0 RX 0 0 0 ERR 3"));
  EXPECT_EQ(cmd("@ST 0: -"), reply(0, 0));
  EXPECT_EQ(k->error_count, 0);
  const std::string baud = std::to_string(port_info(0, 4));
  EXPECT_EQ(cmd("P 0"), reply(0, 1, "0 1 32 10 250 2 20 150 30000 25 " + baud + " 0"));
  EXPECT_NE(baud, "0");
}

}  // namespace
