#include "driver/ports/port_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/ports/clock_source.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_records.h"
#include "driver/ports/ports_start.h"

namespace {

// Attaches the ports of the -P texts in order; returns the first error, or kErrNone.
int attach_all(const std::vector<std::string>& specs) {
  port_table_clear();
  for (std::string s : specs)
    if (int e = port_attach(s.data()); e != kErrNone) return e;
  return kErrNone;
}

int apply_bauds(std::string list) {
  return port_apply_baud_list(list.data());
}

// One attached port as text: kind, name, type, address, IRQ, baud.
std::string describe(int port) {
  char line[80];
  std::snprintf(line, sizeof line, "%d %s %s %lX/%ld %ld", port_table[port].port_kind,
                port_info_text(port, 0), port_info_text(port, 1), port_info(port, 2),
                port_info(port, 3), port_info(port, 4));
  return line;
}

std::vector<std::string> describe_all() {
  std::vector<std::string> v;
  for (int i = 0; i < port_count; ++i) v.push_back(describe(i));
  return v;
}

class PortTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM1, COM2 and COM4 exist on this machine, COM3 does not (set but empty); LPT1 exists.
    setenv("ZIRKO_COM1", "/dev/null", 1);
    setenv("ZIRKO_COM2", "pty:/tmp/tnc2", 1);
    setenv("ZIRKO_COM3", "", 1);
    setenv("ZIRKO_COM4", "tcp:localhost:8001", 1);
    setenv("ZIRKO_LPT1", "air:/tmp/air", 1);
    unsetenv("ZIRKO_LPT2");
    unsetenv("ZIRKO_SCC");
  }
  void TearDown() override { port_table_clear(); }
};

TEST_F(PortTable, ModemKissAndOsccGiveFivePorts) {
  ASSERT_EQ(attach_all({"COM1", "KISS2", "OSCC"}), kErrNone);
  ASSERT_EQ(apply_bauds(""), kErrNone);
  EXPECT_EQ(describe_all(),
            (std::vector<std::string>{"1 COM1 MODEM 3F8/0 1200", "3 COM2 KISS 2F8/3 9600",
                                      "2 SCC0 QX0DDD 152/3 1200", "2 SCC1 QX0DDD 150/3 1200",
                                      "2 SCC2 QX0DDD 156/3 1200"}));
  EXPECT_TRUE(scc_card.has_timer);
  EXPECT_EQ(scc_card.timer_index, 3);
  EXPECT_EQ(scc_card.channels_used, 4);
  EXPECT_EQ(clock_source.source_kind, kClockModem);  // 100 Hz beats the SCC's 75
  EXPECT_EQ(clock_source.source_rate, 100);
}

TEST_F(PortTable, UsccDefaultClocks) {
  ASSERT_EQ(attach_all({"USCC"}), kErrNone);
  ASSERT_EQ(apply_bauds(""), kErrNone);
  EXPECT_EQ(describe_all(),
            (std::vector<std::string>{"2 SCC0 SOFTCLK 300/7 1200", "2 SCC1 SOFTCLK 301/7 1200",
                                      "2 SCC3 QX9CC 303/7 9600"}));
  EXPECT_EQ(scc_channels[3].ctrl_reg, 0x307);
  EXPECT_EQ(scc_channels[2].clock_mode, 0) << "channel 2 is not used";
  EXPECT_EQ(clock_source.source_kind, kClockScc);
  EXPECT_EQ(clock_source.min_tail, 2);
}

TEST_F(PortTable, AttachErrors) {
  struct Case {
    std::vector<std::string> specs;
    int error;
  };
  const Case cases[] = {
      {{"OSCC:150:3:0005"}, kErrClockMode},  // no port channel
      {{"USCC:300:7:5"}, kErrClockMode},     // a timer digit on a USCC
      {{"OSCC:150:3:44444"}, kErrClockMode},
      {{"OSCC:150:3:4645"}, kErrClockMode},
      {{"OSCC:150:3:4X"}, kErrClockMode},
      {{"COM5"}, kErrInvalidPort},
      {{"COM12"}, kErrInvalidPort},
      {{"COM"}, kErrInvalidPort},
      {{"COM0"}, kErrNumberFormat},
      {{"KISS0"}, kErrInvalidPort},
      {{"KISS5"}, kErrInvalidPort},
      {{"XSCC"}, kErrInvalidPort},
      {{"USCCX"}, kErrInvalidPort},
      {{"COM3"}, kErrPortNotPresent},
      {{"KISS3"}, kErrPortNotPresent},
      {{"LPT2"}, kErrPortNotPresent},
      {{"COM1:2F9"}, kErrAddressRange},
      {{"COM1:F8"}, kErrAddressRange},
      {{"COM1:400"}, kErrAddressRange},
      {{"COM1:0"}, kErrNumberFormat},
      {{"COM1:3G8"}, kErrNumberFormat},
      {{"KISS1::0"}, kErrNumberFormat},
      {{"KISS1::1"}, kErrIrqRange},
      {{"KISS1::6"}, kErrIrqRange},
      {{"KISS1::8"}, kErrIrqRange},
      {{"KISS1::13"}, kErrIrqRange},
      {{"KISS1::16"}, kErrIrqRange},
      {{"USCC::1"}, kErrIrqRange},
      {{"COM1", "LPT1", "COM2"}, kErrTooManyPorts},  // a third modem
      {{"KISS1", "KISS2", "KISS4", "KISS3:3E8", "KISS1"}, kErrTooManyPorts},
      {{"USCC", "OSCC"}, kErrTooManyPorts},
      {{"KISS1", "KISS2", "KISS4", "LPT1", "COM3:3E8", "USCC:300:7:1111"}, kErrTooManyPorts},
      {{"KISS1", "COM1"}, kErrInvalidPort},  // one interface, two ports
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& s : c.specs) joined += " -P" + s;
    std::uint8_t before = 0;
    int e = kErrNone;
    port_table_clear();
    for (std::string s : c.specs) {
      before = port_count;
      if ((e = port_attach(s.data())) != kErrNone) break;
    }
    EXPECT_EQ(e, c.error) << joined;
    EXPECT_EQ(port_count, before) << joined << ": nothing attached by the failing option";
  }
}

TEST_F(PortTable, AddressesAndInterruptLines) {
  ASSERT_EQ(attach_all({"KISS2:2E8:2", "KISS1::15", "KISS4", "COM3:3E8"}), kErrNone);
  EXPECT_EQ(describe_all(),
            (std::vector<std::string>{"3 COM2 KISS 2E8/9 9600", "3 COM1 KISS 3F8/15 9600",
                                      "3 COM4 KISS 2E8/3 9600", "1 COM3 MODEM 3E8/0 1200"}));
  EXPECT_EQ(kiss_ports[0].line.resource, "pty:/tmp/tnc2");
  EXPECT_EQ(kiss_ports[2].line.resource, "tcp:localhost:8001");
}

TEST_F(PortTable, BaudList) {
  struct Case {
    const char* list;
    int error;
    std::vector<long> bauds;
  };
  const Case cases[] = {
      {"2400::19200", kErrNone, {2400, 1200, 19200}},
      {"300:38400:57600:1200:5", kErrNone, {300, 38400, 57600}},
      {"", kErrNone, {1200, 1200, 9600}},
      {"4800:49:", kErrInvalidBaud, {1200, 1200, 9600}},
      {"1200:1200:1200", kErrInvalidBaud, {1200, 1200, 9600}},
      {"9600", kErrInvalidBaud, {1200, 1200, 9600}},
      {":0", kErrNumberFormat, {1200, 1200, 9600}},
      {"12OO", kErrNumberFormat, {1200, 1200, 9600}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(attach_all({"COM1", "USCC:300:7:1", "KISS2"}), kErrNone);
    EXPECT_EQ(apply_bauds(c.list), c.error) << c.list;
    std::vector<long> bauds;
    for (int i = 0; i < port_count; ++i) bauds.push_back(port_info(i, 4));
    EXPECT_EQ(bauds, c.bauds) << c.list;
  }
  ASSERT_EQ(attach_all({"KISS1"}), kErrNone);
  EXPECT_EQ(apply_bauds("300"), kErrInvalidBaud);
  ASSERT_EQ(attach_all({"USCC:300:7:3"}), kErrNone);
  EXPECT_EQ(apply_bauds("65535"), kErrNone);  // mode 3: any rate, only shown
}

TEST_F(PortTable, ParameterDefaultsAndSlowTails) {
  ASSERT_EQ(attach_all({"COM1", "OSCC:150:3:24", "KISS2"}), kErrNone);
  ASSERT_EQ(apply_bauds("300:300:2400"), kErrNone);
  port_params_reset();
  for (int i = 0; i < kPortCount; ++i) {
    const PortBlock& p = port_table[i];
    EXPECT_EQ(p.txdelay, 25);
    EXPECT_EQ(p.persistence_setting, 32);
    EXPECT_EQ(p.persistence, 32);
    EXPECT_EQ(p.slottime, 10);
    EXPECT_EQ(p.full_duplex, 0);
    EXPECT_EQ(p.tx_enable, 1);
    EXPECT_EQ(p.dcd_setting, 0);
    EXPECT_EQ(p.txtail, i < 2 ? 4 : 1) << "port " << i;
  }
}

TEST_F(PortTable, InfoOfEmptyPortsAndErrorCounts) {
  ASSERT_EQ(attach_all({"KISS2"}), kErrNone);
  for (int port : {1, 7, 8, -1}) {
    EXPECT_STREQ(port_info_text(port, 0), "NULL");
    EXPECT_STREQ(port_info_text(port, 1), "");
    for (int item = 2; item <= 6; ++item) EXPECT_EQ(port_info(port, item), 0);
  }
  kiss_ports[0].error_count = 7;
  EXPECT_EQ(port_info(0, 5), 7);
  EXPECT_EQ(port_info(0, 6), 0);
  EXPECT_EQ(port_info(0, 5), 0);
  kiss_ports[0].crc_mode = 2;
  EXPECT_STREQ(port_info_text(0, 0), "COM2+");
  EXPECT_FALSE(channel_busy(0));
}

alignas(4) unsigned char arena[16 * 1024];

TEST_F(PortTable, FramesForPortsThatDoNotSendArePassedOn) {
  ASSERT_TRUE(arena_init(arena, sizeof arena));
  ASSERT_EQ(pool_carve(100), 100);
  ASSERT_EQ(attach_all({"KISS2", "COM1"}), kErrNone);
  struct Case {
    int port;
    int tx_enable;
  };
  for (Case c : {Case{0, 0}, Case{5, 1}}) {
    port_table[c.port].tx_enable = static_cast<std::uint8_t>(c.tx_enable);
    for (int i = 0; i < 3; ++i) queue_append(tx_queue[c.port], buffer_get());
    start_transmit(c.port);
    EXPECT_TRUE(queue_empty(tx_queue[c.port])) << "port " << c.port;
    EXPECT_EQ(queue_count(l2_input), 3) << "port " << c.port;
    EXPECT_EQ(kiss_ports[0].tx_state, 0);
    queue_purge(l2_input);
  }
  kiss_parameter(1, 1, 30);  // a modem port takes no KISS parameters
  EXPECT_EQ(buffer_pool.free_count, 100);
  std::string why;
  EXPECT_TRUE(pool_check(&why)) << why;
}

}  // namespace

namespace {

TEST_F(PortTable, WhatThisMachineCanDrive) {
  struct Case {
    std::vector<std::string> specs;
    const char* com1;
    int error;
    const char* detail;
  };
  const Case cases[] = {
      {{"KISS1"}, "/dev/ttyUSB7", kErrNone, ""},
      {{"KISS1"}, "tcp:localhost:8001", kErrNone, ""},
      {{"KISS1"}, "tcp:127.0.0.1:65535", kErrNone, ""},
      {{"KISS1"}, "tcp:[::1]:1", kErrNone, ""},
      {{"KISS1"},
       "tcp:localhost:99999",
       kErrPortNotPresent,
       "COM1: tcp:localhost:99999 is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp:localhost:-1",
       kErrPortNotPresent,
       "COM1: tcp:localhost:-1 is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp:localhost:0",
       kErrPortNotPresent,
       "COM1: tcp:localhost:0 is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp:localhost:1:2",
       kErrPortNotPresent,
       "COM1: tcp:localhost:1:2 is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp:localhost:80x",
       kErrPortNotPresent,
       "COM1: tcp:localhost:80x is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp::8001",
       kErrPortNotPresent,
       "COM1: tcp::8001 is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp:localhost",
       kErrPortNotPresent,
       "COM1: tcp:localhost is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "tcp:[::1]8001",
       kErrPortNotPresent,
       "COM1: tcp:[::1]8001 is not tcp:HOST:PORT with a port 1 to 65535"},
      {{"KISS1"},
       "air:/tmp/channel",
       kErrPortNotPresent,
       "COM1: a KISS port needs a device, pty:PATH or tcp:HOST:PORT"},
      {{"KISS1:3F8"}, "", kErrPortNotPresent, "COM1: no device (set ZIRKO_COM1)"},
      {{"KISS3:3E8"}, "/dev/null", kErrPortNotPresent, "COM3: no device (set ZIRKO_COM3)"},
      {{"KISS2", "COM1"},
       "/dev/ttyS0",
       kErrSerialModem,
       "COM1: a modem port needs ZIRKO_COM1=air:PATH"},
      {{"COM1"}, "air:/tmp/channel", kErrNone, ""},
      {{"USCC"}, "/dev/null", kErrPortNotPresent, "SCC card: ZIRKO_SCC is not set"},
  };
  for (const Case& c : cases) {
    setenv("ZIRKO_COM1", c.com1, 1);
    ASSERT_EQ(attach_all(c.specs), kErrNone) << c.com1;
    std::string detail;
    EXPECT_EQ(ports_check_platform(&detail), c.error) << c.com1;
    EXPECT_EQ(detail, c.detail) << c.com1;
  }
}

}  // namespace
