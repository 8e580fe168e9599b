#include "driver/core/resident_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "driver/buffers/buffers.h"
#include "driver/core/resident_test_fixture.h"
#include "driver/host/host_interface.h"
#include "driver/ports/port_table.h"

namespace {

// A driver as start-up leaves it: 10 channels, 600 Buffers, terminal mode.
class ResidentEntry : public ::testing::Test {
 protected:
  void SetUp() override { start_resident_driver(); }

  static std::string drain_standard() {
    std::string out;
    while (api_entry(0x0100) == 1) out += static_cast<char>(api_entry(0x0200) & 0xFF);
    return out;
  }
};

TEST_F(ResidentEntry, StatusFunctionsAnswerInBothEntries) {
  port_count = 3;
  dcd_bits = 0x05;
  ptt_bits = 0x02;
  for (auto entry : {api_entry, drsi_entry}) {
    EXPECT_EQ(entry(0xFE00), 0x020A);
    EXPECT_EQ(entry(0xFB00), 0x0A03) << "AH channels, AL ports";
    EXPECT_EQ(entry(0xFC00), 0x0205) << "AH ptt_bits, AL dcd_bits";
    EXPECT_EQ(entry(0xFA00), 0xFFFF);
    EXPECT_EQ(entry(0x0400), 0xFFFF);
  }
  port_count = 0;
  dcd_bits = ptt_bits = 0;
  EXPECT_EQ(api_entry(0x0000), 0xFFFF) << "function 0 is the DRSI-style entry's";
  EXPECT_EQ(drsi_entry(0x0200), 0xFFFF);
  EXPECT_EQ(drsi_entry(0x0341), 0xFFFF);
}

TEST_F(ResidentEntry, MoreDataFromAFreeCountOf176) {
  std::uint16_t saved = buffer_pool.free_count;
  buffer_pool.free_count = 175;
  EXPECT_EQ(api_entry(0xFD00), 0);
  buffer_pool.free_count = 176;
  EXPECT_EQ(api_entry(0xFD00), 1);
  EXPECT_EQ(drsi_entry(0xFD00), 1);
  buffer_pool.free_count = saved;
}

TEST_F(ResidentEntry, StatusRequestRunsTheHostServiceFirst) {
  // ESC I CR: the command I, echoed and answered in terminal mode.
  for (char c : std::string("\x1bI\r")) api_entry(static_cast<std::uint16_t>(0x0300 | c));
  std::string out = drain_standard();
  EXPECT_EQ(out.substr(0, 5), "* I\r\n") << out;
  EXPECT_GT(out.size(), 5u) << "the answer of I follows its echo";
  EXPECT_EQ(api_entry(0x0100), 0);
  std::uint16_t read_before = host_out_ring.read;
  EXPECT_EQ(api_entry(0x0200), 0) << "an empty ring gives 0";
  EXPECT_EQ(host_out_ring.read, read_before) << "and its counters stay";
}

TEST_F(ResidentEntry, DrsiPollReadsWithTheByteInAl) {
  EXPECT_EQ(drsi_entry(0x0000), 0) << "nothing waits";
  host_out_ring.data[host_out_ring.write % kRingSize] = 0x00;
  ++host_out_ring.write;
  host_out_ring.data[host_out_ring.write % kRingSize] = 0x41;
  ++host_out_ring.write;
  EXPECT_EQ(drsi_entry(0x0000), 0x0100);
  EXPECT_EQ(drsi_entry(0x0000), 0x0141);
  EXPECT_EQ(drsi_entry(0x0000), 0);
  drsi_entry(0x011B);
  EXPECT_EQ(drsi_entry(0x0000), 0x0100 | '*') << "the escape character echoes as \"* \"";
}

TEST_F(ResidentEntry, ServiceRequestedWhileTheOtherRunsIsSkipped) {
  service_busy = 1;
  api_entry(0x031B);
  EXPECT_EQ(api_entry(0x0100), 0) << "the host service did not run";
  EXPECT_EQ(ring_pending(host_in_ring), 1);
  service_busy = 0;
  EXPECT_EQ(api_entry(0x0100), 1) << "the next request runs normally";
  EXPECT_EQ(ring_pending(host_in_ring), 0);
}

TEST_F(ResidentEntry, FullInputRingKeepsItsBytes) {
  service_busy = 1;
  for (int i = 0; i < kRingSize; ++i) api_entry(0x0341);
  EXPECT_EQ(ring_pending(host_in_ring), kRingSize);
  api_entry(0x0342);
  EXPECT_EQ(ring_pending(host_in_ring), kRingSize) << "the 513th byte is dropped";
  EXPECT_EQ(host_in_ring.data[0], 0x41) << "nothing unread was overwritten";
  service_busy = 0;
}

TEST_F(ResidentEntry, UnloadAnswersTheProcessAsSegment) {
  EXPECT_EQ(api_entry(0xFF00), static_cast<std::uint16_t>(getpid()));
  EXPECT_TRUE(unload_requested);
}

TEST_F(ResidentEntry, SignaturesAreRecognised) {
  std::uint8_t hello[kSignatureSize];
  entry_signature(false, 0x1234, hello);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hello), 7), "\xFB\xEB\x04QX7Y");
  EXPECT_EQ(signature_kind(hello), 1);
  entry_signature(true, 0x1234, hello);
  const std::uint8_t drsi[kSignatureSize] = {0x53, 0x1E, 0xBB, 0x34, 0x12, 0x8E,
                                             0xDB, 0x84, 0xE4, 0x74, 0x20};
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hello), 11),
            std::string(reinterpret_cast<const char*>(drsi), 11));
  EXPECT_EQ(signature_kind(hello), 2);
  hello[9] = 0x75;
  EXPECT_EQ(signature_kind(hello), 0);
  const std::uint8_t any_three[kSignatureSize] = {1, 2, 3, 'Q', 'X', '7', 'Y', 0, 0, 0, 0};
  EXPECT_EQ(signature_kind(any_three), 1) << "the first three bytes are not compared";
}

}  // namespace
