// The control field of an AX.25 frame in both sequence-number forms: one byte with 3-bit
// sequence numbers (modulo 8), and, on a link set up by SABME, two bytes with 7-bit sequence
// numbers for I and S frames (modulo 128). U frames have one byte in both.
//
//   modulo 8     I: N(R) << 5 | P << 4 | N(S) << 1 | 0     S: N(R) << 5 | P/F << 4 | SS << 2 | 01
//   modulo 128   I: N(S) << 1 | 0, then N(R) << 1 | P     S: SS << 2 | 01, then N(R) << 1 | P/F
//   U (both)     M M M P/F M M 1 1
#pragma once

#include <cstddef>
#include <cstdint>

// U frame control bytes added by version 2.2, without the P/F bit.
constexpr std::uint8_t kCtrlSABME = 0x6F;
constexpr std::uint8_t kCtrlXID = 0xAF;
constexpr std::uint8_t kCtrlTEST = 0xE3;
// The fourth supervisory type (selective reject) in the modulo-8 form.
constexpr std::uint8_t kCtrlSREJ = 0x0D;

enum FrameClass : std::uint8_t { kClassI, kClassS, kClassU };
// Supervisory types (bits 2 and 3 of the first control byte).
enum SupervisoryType : std::uint8_t { kSuperRR, kSuperRNR, kSuperREJ, kSuperSREJ };

struct ControlField {
  FrameClass frame_class;
  std::uint8_t s_type;  // S frames: a SupervisoryType
  std::uint8_t u_code;  // U frames: the control byte without P/F
  std::uint8_t ns;      // I frames
  std::uint8_t nr;      // I and S frames
  std::uint8_t pf;      // 1 when the P/F bit is set
};

// Reads the control field from `bytes` (n of them). Returns the number of bytes it takes (1 or
// 2), or 0 when it is not a well-formed field: too short, or a modulo-128 S frame whose
// reserved bits 4 to 7 are not 0.
int control_decode(const std::uint8_t* bytes, std::size_t n, bool modulo128, ControlField* c);
// Writes the control field into out (room for 2 bytes) and returns its length. Sequence numbers
// are taken modulo 8 or 128.
int control_encode(const ControlField& c, bool modulo128, std::uint8_t* out);
// The length of the control field of a frame whose first control byte is `first`.
int control_length(std::uint8_t first, bool modulo128);
