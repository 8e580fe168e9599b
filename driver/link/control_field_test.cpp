#include "driver/link/control_field.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ControlCase {
  const char* name;
  bool modulo128;
  Bytes bytes;
  ControlField field;
};

// Each row both ways: the bytes decode to the field, and the field encodes to the bytes.
const ControlCase kCases[] = {
    {"I N(S) 1 N(R) 2", false, {0x42}, {kClassI, 0, 0, 1, 2, 0}},
    {"I N(S) 1 N(R) 2 P", false, {0x52}, {kClassI, 0, 0, 1, 2, 1}},
    {"I N(S) 7 N(R) 7 P", false, {0xFE}, {kClassI, 0, 0, 7, 7, 1}},
    {"RR 5 F", false, {0xB1}, {kClassS, kSuperRR, 0, 0, 5, 1}},
    {"RNR 0", false, {0x05}, {kClassS, kSuperRNR, 0, 0, 0, 0}},
    {"REJ 3", false, {0x69}, {kClassS, kSuperREJ, 0, 0, 3, 0}},
    {"SREJ 6 F", false, {0xDD}, {kClassS, kSuperSREJ, 0, 0, 6, 1}},
    {"SABM P", false, {0x3F}, {kClassU, 0, 0x2F, 0, 0, 1}},
    {"UA F", false, {0x73}, {kClassU, 0, 0x63, 0, 0, 1}},
    {"I N(S) 1 N(R) 2, modulo 128", true, {0x02, 0x04}, {kClassI, 0, 0, 1, 2, 0}},
    {"I N(S) 127 N(R) 127 P, modulo 128", true, {0xFE, 0xFF}, {kClassI, 0, 0, 127, 127, 1}},
    {"I N(S) 64 N(R) 0, modulo 128", true, {0x80, 0x00}, {kClassI, 0, 0, 64, 0, 0}},
    {"RR 100 P, modulo 128", true, {0x01, 0xC9}, {kClassS, kSuperRR, 0, 0, 100, 1}},
    {"RNR 8, modulo 128", true, {0x05, 0x10}, {kClassS, kSuperRNR, 0, 0, 8, 0}},
    {"REJ 127, modulo 128", true, {0x09, 0xFE}, {kClassS, kSuperREJ, 0, 0, 127, 0}},
    {"SREJ 9 F, modulo 128", true, {0x0D, 0x13}, {kClassS, kSuperSREJ, 0, 0, 9, 1}},
    {"SABME P, modulo 128", true, {0x7F}, {kClassU, 0, kCtrlSABME, 0, 0, 1}},
    {"XID, modulo 128", true, {0xAF}, {kClassU, 0, kCtrlXID, 0, 0, 0}},
    {"DISC P, modulo 128", true, {0x53}, {kClassU, 0, 0x43, 0, 0, 1}},
};

void expect_same(const ControlField& a, const ControlField& b, const char* name) {
  EXPECT_EQ(a.frame_class, b.frame_class) << name;
  EXPECT_EQ(a.s_type, b.s_type) << name;
  EXPECT_EQ(a.u_code, b.u_code) << name;
  EXPECT_EQ(a.ns, b.ns) << name;
  EXPECT_EQ(a.nr, b.nr) << name;
  EXPECT_EQ(a.pf, b.pf) << name;
}

TEST(ControlField, BothFormsBothWays) {
  for (const ControlCase& c : kCases) {
    ControlField got{};
    EXPECT_EQ(control_decode(c.bytes.data(), c.bytes.size(), c.modulo128, &got),
              static_cast<int>(c.bytes.size()))
        << c.name;
    expect_same(got, c.field, c.name);
    std::uint8_t out[2] = {0, 0};
    int n = control_encode(c.field, c.modulo128, out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.name;
    EXPECT_EQ(control_length(c.bytes[0], c.modulo128), n) << c.name;
  }
}

TEST(ControlField, MalformedFieldsAreRefused) {
  ControlField c{};
  const std::uint8_t i_frame = 0x02, rr_reserved = 0x21;
  EXPECT_EQ(control_decode(nullptr, 0, false, &c), 0) << "no control byte";
  EXPECT_EQ(control_decode(&i_frame, 1, true, &c), 0) << "modulo-128 I frame cut after one byte";
  const std::uint8_t reserved[2] = {rr_reserved, 0x02};
  EXPECT_EQ(control_decode(reserved, 2, true, &c), 0) << "modulo-128 S frame with bits 4-7 set";
  EXPECT_EQ(control_decode(reserved, 2, false, &c), 1) << "the same byte is RR 1 P in modulo 8";
  EXPECT_EQ(c.nr, 1);
}

TEST(ControlField, SequenceNumbersAreTakenModuloTheLinksModulus) {
  ControlField c{kClassI, 0, 0, 9, 130, 0};
  std::uint8_t out[2];
  ASSERT_EQ(control_encode(c, false, out), 1);
  EXPECT_EQ(out[0], 0x42) << "N(S) 9 is 1 and N(R) 130 is 2 modulo 8";
  ASSERT_EQ(control_encode(c, true, out), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x04) << "N(R) 130 is 2 modulo 128";
}

}  // namespace
