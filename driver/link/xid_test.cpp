#include "driver/link/xid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The field a version 2.2 station sends for half duplex, selective reject, modulo 128, 256-byte
// I fields, window 32, T1 3000 ms and 10 retries.
const Bytes kTypical = {0x82, 0x80, 0x00, 0x17,        // format, group, group length 23
                        0x02, 0x02, 0x21, 0x00,        // balanced, half duplex
                        0x03, 0x03, 0x86, 0xA8, 0x02,  // SREJ, REJ, ext. addr; mod 128
                        0x06, 0x02, 0x08, 0x00,        // 2048 bits
                        0x08, 0x01, 0x20,              // window 32
                        0x09, 0x02, 0x0B, 0xB8,        // 3000 ms
                        0x0A, 0x01, 0x0A};             // 10 retries

TEST(Xid, EncodesTheParametersOfALink) {
  XidParams p{};
  p.present = kXidClasses | kXidOptions | kXidIField | kXidWindow | kXidAckTimer | kXidRetries;
  p.full_duplex = 0;
  p.reject = kXidRejBoth;
  p.modulo = 128;
  p.i_field = 256;
  p.window = 32;
  p.ack_timer = 3000;
  p.retries = 10;
  std::uint8_t out[kXidMaxField];
  std::size_t n = xid_encode(p, out);
  EXPECT_EQ(Bytes(out, out + n), kTypical);
  EXPECT_EQ(n, kXidMaxField);

  XidParams none{};
  n = xid_encode(none, out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x82, 0x80, 0x00, 0x00}));
}

struct ParseCase {
  const char* name;
  Bytes field;
  bool ok;
  std::uint8_t present;
  std::uint8_t window;
  std::uint16_t i_field;
  std::uint8_t reject;
  std::uint8_t modulo;
};

TEST(Xid, ParsesWhatItKnowsAndSkipsTheRest) {
  const ParseCase cases[] = {
      {"typical", kTypical, true, 0x3F, 32, 256, kXidRejBoth, 128},
      {"empty field", {}, true, 0, 0, 0, 0, 0},
      {"no parameters", {0x82, 0x80, 0x00, 0x00}, true, 0, 0, 0, 0, 0},
      {"window alone", {0x82, 0x80, 0x00, 0x03, 0x08, 0x01, 0x07}, true, kXidWindow, 7, 0, 0, 0},
      {"unknown parameter skipped",
       {0x82, 0x80, 0x00, 0x08, 0x63, 0x03, 1, 2, 3, 0x08, 0x01, 0x04},
       true,
       kXidWindow,
       4,
       0,
       0,
       0},
      {"zero-length parameter", {0x82, 0x80, 0x00, 0x02, 0x08, 0x00}, true, 0, 0, 0, 0, 0},
      {"window 0 is not sent", {0x82, 0x80, 0x00, 0x03, 0x08, 0x01, 0x00}, true, 0, 0, 0, 0, 0},
      {"window 128 is not sent", {0x82, 0x80, 0x00, 0x03, 0x08, 0x01, 0x80}, true, 0, 0, 0, 0, 0},
      {"window in four bytes",
       {0x82, 0x80, 0x00, 0x06, 0x08, 0x04, 0, 0, 0, 0x7F},
       true,
       kXidWindow,
       127,
       0,
       0,
       0},
      {"value of five bytes is not sent",
       {0x82, 0x80, 0x00, 0x07, 0x08, 0x05, 0, 0, 0, 0, 1},
       true,
       0,
       0,
       0,
       0,
       0},
      {"I field of 7 bits", {0x82, 0x80, 0x00, 0x03, 0x06, 0x01, 0x07}, true, 0, 0, 0, 0, 0},
      {"I field of 4 GB",
       {0x82, 0x80, 0x00, 0x06, 0x06, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
       true,
       0,
       0,
       0,
       0,
       0},
      {"I field of 32760 bits",
       {0x82, 0x80, 0x00, 0x04, 0x06, 0x02, 0x7F, 0xF8},
       true,
       kXidIField,
       0,
       4095,
       0,
       0},
      {"REJ only, modulo 8",
       {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, 0x02, 0x04, 0x00},
       true,
       kXidOptions,
       0,
       0,
       kXidRejImplicit,
       8},
      {"SREJ only",
       {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, 0x04, 0x08, 0x00},
       true,
       kXidOptions,
       0,
       0,
       kXidRejSelective,
       128},
      {"options name no modulus",
       {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, 0x02, 0x00, 0x00},
       true,
       kXidOptions,
       0,
       0,
       kXidRejImplicit,
       0},
      {"other format", {0x81, 0x80, 0x00, 0x00}, false, 0, 0, 0, 0, 0},
      {"other group", {0x82, 0xF0, 0x00, 0x00}, false, 0, 0, 0, 0, 0},
      {"header cut short", {0x82, 0x80, 0x00}, false, 0, 0, 0, 0, 0},
      {"group longer than the field",
       {0x82, 0x80, 0x00, 0x05, 0x08, 0x01, 0x07},
       false,
       0,
       0,
       0,
       0,
       0},
      {"group shorter than the field",
       {0x82, 0x80, 0x00, 0x02, 0x08, 0x01, 0x07},
       false,
       0,
       0,
       0,
       0,
       0},
      {"value cut short", {0x82, 0x80, 0x00, 0x03, 0x09, 0x02, 0x0B}, false, 0, 0, 0, 0, 0},
      {"identifier without length", {0x82, 0x80, 0x00, 0x01, 0x08}, false, 0, 0, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    XidParams p{};
    p.window = 99;  // must be cleared
    EXPECT_EQ(xid_parse(c.field.data(), c.field.size(), &p), c.ok) << c.name;
    EXPECT_EQ(p.present, c.present) << c.name;
    EXPECT_EQ(p.window, c.window) << c.name;
    EXPECT_EQ(p.i_field, c.i_field) << c.name;
    EXPECT_EQ(p.reject, c.reject) << c.name;
    EXPECT_EQ(p.modulo, c.modulo) << c.name;
  }
}

TEST(Xid, TheTypicalFieldParsesToItsValues) {
  XidParams p{};
  ASSERT_TRUE(xid_parse(kTypical.data(), kTypical.size(), &p));
  EXPECT_EQ(p.full_duplex, 0);
  EXPECT_EQ(p.ack_timer, 3000);
  EXPECT_EQ(p.retries, 10);
  const Bytes full = {0x82, 0x80, 0x00, 0x04, 0x02, 0x02, 0x41, 0x00};
  ASSERT_TRUE(xid_parse(full.data(), full.size(), &p));
  EXPECT_EQ(p.full_duplex, 1);
}

TEST(Xid, TheAnswerTakesTheWeakerOfBothSides) {
  const std::uint8_t all =
      kXidClasses | kXidOptions | kXidIField | kXidWindow | kXidAckTimer | kXidRetries;
  struct Case {
    const char* name;
    XidParams theirs, ours, answer;
  };
  const Case cases[] = {
      {"each side's limits",
       {all, 1, kXidRejBoth, 128, 512, 63, 3000, 10},
       {all, 0, kXidRejSelective, 128, 256, 32, 7500, 20},
       {all, 0, kXidRejSelective, 128, 256, 32, 7500, 20}},
      {"a modulo-8 caller and implicit reject",
       {all, 1, kXidRejImplicit, 8, 256, 7, 2000, 30},
       {all, 1, kXidRejBoth, 128, 256, 32, 1000, 10},
       {all, 1, kXidRejImplicit, 8, 256, 7, 2000, 30}},
      {"the caller named only its window",
       {kXidWindow, 0, 0, 0, 0, 4, 0, 0},
       {all, 0, kXidRejSelective, 128, 256, 32, 3000, 10},
       {all, 0, kXidRejSelective, 128, 256, 4, 3000, 10}},
      {"the caller named nothing",
       {0, 0, 0, 0, 0, 0, 0, 0},
       {kXidWindow | kXidIField, 0, 0, 0, 256, 32, 0, 0},
       {kXidWindow | kXidIField, 0, 0, 0, 256, 32, 0, 0}},
  };
  for (const Case& c : cases) {
    XidParams a = xid_negotiate(c.theirs, c.ours);
    EXPECT_EQ(a.present, c.answer.present) << c.name;
    EXPECT_EQ(a.full_duplex, c.answer.full_duplex) << c.name;
    EXPECT_EQ(a.reject, c.answer.reject) << c.name;
    EXPECT_EQ(a.modulo, c.answer.modulo) << c.name;
    EXPECT_EQ(a.i_field, c.answer.i_field) << c.name;
    EXPECT_EQ(a.window, c.answer.window) << c.name;
    EXPECT_EQ(a.ack_timer, c.answer.ack_timer) << c.name;
    EXPECT_EQ(a.retries, c.answer.retries) << c.name;
  }
}

}  // namespace
