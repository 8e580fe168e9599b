// The information field of an XID frame (exchange identification), with which two version 2.2
// stations agree on the parameters of a link: a format indicator 0x82, a group identifier 0x80,
// a 16-bit group length, then parameters of [identifier][length][value], values unsigned and
// most significant byte first.
//
//   2  classes of procedures  2 bytes: 0x01 in the first byte balanced (always), 0x20 half
//                             duplex, 0x40 full duplex
//   3  HDLC optional functions 3 bytes: first byte 0x02 REJ, 0x04 SREJ (both: selective reject
//                             with reject), 0x80 extended address; second byte 0x04 modulo 8,
//                             0x08 modulo 128, 0x20 TEST, 0x80 16-bit FCS; third byte 0x02
//                             synchronous transmit
//   6  I field length receive the longest information field the sender takes, in bits
//   8  window size receive    the most unacknowledged I frames the sender takes, 1 to 127
//   9  acknowledge timer      T1 in milliseconds
//   10 retries                N2
//
// Parameters a station does not send keep their defaults; parameters it does not know are
// skipped.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of XidParams::present.
constexpr std::uint8_t kXidClasses = 0x01;
constexpr std::uint8_t kXidOptions = 0x02;
constexpr std::uint8_t kXidIField = 0x04;
constexpr std::uint8_t kXidWindow = 0x08;
constexpr std::uint8_t kXidAckTimer = 0x10;
constexpr std::uint8_t kXidRetries = 0x20;

// Reject kinds of the optional functions.
constexpr std::uint8_t kXidRejImplicit = 0;   // REJ only (go back N)
constexpr std::uint8_t kXidRejSelective = 1;  // SREJ only
constexpr std::uint8_t kXidRejBoth = 2;       // SREJ and REJ

// The longest information field encoded here: six parameters.
constexpr std::size_t kXidMaxField = 4 + 4 + 5 + 4 + 3 + 4 + 3;

struct XidParams {
  std::uint8_t present;      // which of the fields below the frame carried
  std::uint8_t full_duplex;  // classes: 1 full duplex, 0 half duplex
  std::uint8_t reject;       // options: kXidRej...
  std::uint8_t modulo;       // options: 8 or 128 (0 when the frame named neither)
  std::uint16_t i_field;     // octets (the frame carries bits), 1 to 4095
  std::uint8_t window;       // 1 to 127
  std::uint16_t ack_timer;   // milliseconds, 1 to 65535
  std::uint8_t retries;      // 0 to 255
};

// Parses an information field of n bytes. An empty field is valid and carries nothing. Returns
// false for a field that is not an XID parameter field (another format or group, a length that
// does not match, a parameter cut short); unknown parameters are skipped, and a known one with
// a value out of range or of a length it cannot have counts as not sent.
bool xid_parse(const std::uint8_t* bytes, std::size_t n, XidParams* out);
// The parameters of a link as the answering station sets them from the caller's XID and its
// own: the smaller window and I field, the weaker reject kind, modulo 128 only when both name
// it, half duplex when either asks for it, the longer T1 and the more retries. A field one side
// did not send takes the other side's value; the result names every field that either named.
XidParams xid_negotiate(const XidParams& theirs, const XidParams& ours);
// Encodes the fields named in `present` into out (room for kXidMaxField bytes); returns the
// length.
std::size_t xid_encode(const XidParams& p, std::uint8_t* out);
