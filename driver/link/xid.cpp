#include "driver/link/xid.h"

namespace {

constexpr std::uint8_t kFormatIndicator = 0x82;
constexpr std::uint8_t kGroupIdentifier = 0x80;

constexpr std::uint8_t kPiClasses = 2;
constexpr std::uint8_t kPiOptions = 3;
constexpr std::uint8_t kPiIFieldRx = 6;
constexpr std::uint8_t kPiWindowRx = 8;
constexpr std::uint8_t kPiAckTimer = 9;
constexpr std::uint8_t kPiRetries = 10;

// Classes of procedures, first byte.
constexpr std::uint8_t kClassBalanced = 0x01;
constexpr std::uint8_t kClassHalfDuplex = 0x20;
constexpr std::uint8_t kClassFullDuplex = 0x40;
// Optional functions: first byte.
constexpr std::uint8_t kOptRej = 0x02;
constexpr std::uint8_t kOptSrej = 0x04;
constexpr std::uint8_t kOptExtendedAddress = 0x80;
// second byte.
constexpr std::uint8_t kOptModulo8 = 0x04;
constexpr std::uint8_t kOptModulo128 = 0x08;
constexpr std::uint8_t kOptTest = 0x20;
constexpr std::uint8_t kOptFcs16 = 0x80;
// third byte.
constexpr std::uint8_t kOptSyncTx = 0x02;

std::uint32_t value_of(const std::uint8_t* v, std::size_t n) {
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x = x << 8 | v[i];
  return x;
}

void take(std::uint8_t pi, const std::uint8_t* v, std::size_t n, XidParams* p) {
  switch (pi) {
    case kPiClasses:
      if (n < 1 || n > 2) return;
      p->full_duplex = (v[0] & kClassFullDuplex) != 0 && (v[0] & kClassHalfDuplex) == 0;
      p->present |= kXidClasses;
      return;
    case kPiOptions: {
      if (n < 2 || n > 3) return;
      bool rej = (v[0] & kOptRej) != 0, srej = (v[0] & kOptSrej) != 0;
      p->reject = srej ? (rej ? kXidRejBoth : kXidRejSelective) : kXidRejImplicit;
      p->modulo = (v[1] & kOptModulo128) ? 128 : (v[1] & kOptModulo8) ? 8 : 0;
      p->present |= kXidOptions;
      return;
    }
    default:
      break;
  }
  if (n < 1 || n > 4) return;
  std::uint32_t x = value_of(v, n);
  switch (pi) {
    case kPiIFieldRx:
      if (x < 8 || x / 8 > 4095) return;
      p->i_field = static_cast<std::uint16_t>(x / 8);
      p->present |= kXidIField;
      return;
    case kPiWindowRx:
      if (x < 1 || x > 127) return;
      p->window = static_cast<std::uint8_t>(x);
      p->present |= kXidWindow;
      return;
    case kPiAckTimer:
      if (x < 1 || x > 65535) return;
      p->ack_timer = static_cast<std::uint16_t>(x);
      p->present |= kXidAckTimer;
      return;
    case kPiRetries:
      if (x > 255) return;
      p->retries = static_cast<std::uint8_t>(x);
      p->present |= kXidRetries;
      return;
    default:
      return;  // a parameter this station does not know
  }
}

std::size_t put(std::uint8_t* out, std::uint8_t pi, std::uint32_t value, std::size_t n) {
  out[0] = pi;
  out[1] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i)
    out[2 + i] = static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
  return n + 2;
}

}  // namespace

bool xid_parse(const std::uint8_t* bytes, std::size_t n, XidParams* out) {
  *out = XidParams{};
  if (n == 0) return true;
  if (n < 4 || bytes[0] != kFormatIndicator || bytes[1] != kGroupIdentifier) return false;
  std::size_t group = static_cast<std::size_t>(bytes[2]) << 8 | bytes[3];
  if (group != n - 4) return false;
  XidParams p{};
  for (std::size_t at = 4; at < n;) {
    if (n - at < 2) return false;
    std::uint8_t pi = bytes[at];
    std::size_t pl = bytes[at + 1];
    if (n - at - 2 < pl) return false;
    take(pi, bytes + at + 2, pl, &p);
    at += 2 + pl;
  }
  *out = p;
  return true;
}

std::size_t xid_encode(const XidParams& p, std::uint8_t* out) {
  std::size_t n = 4;
  if (p.present & kXidClasses)
    n += put(out + n, kPiClasses,
             static_cast<std::uint32_t>(kClassBalanced |
                                        (p.full_duplex ? kClassFullDuplex : kClassHalfDuplex))
                 << 8,
             2);
  if (p.present & kXidOptions) {
    std::uint32_t first = kOptExtendedAddress;
    if (p.reject != kXidRejSelective) first |= kOptRej;
    if (p.reject != kXidRejImplicit) first |= kOptSrej;
    std::uint32_t second = kOptTest | kOptFcs16 | (p.modulo == 128 ? kOptModulo128 : kOptModulo8);
    n += put(out + n, kPiOptions, first << 16 | second << 8 | kOptSyncTx, 3);
  }
  if (p.present & kXidIField)
    n += put(out + n, kPiIFieldRx, static_cast<std::uint32_t>(p.i_field) * 8, 2);
  if (p.present & kXidWindow) n += put(out + n, kPiWindowRx, p.window, 1);
  if (p.present & kXidAckTimer) n += put(out + n, kPiAckTimer, p.ack_timer, 2);
  if (p.present & kXidRetries) n += put(out + n, kPiRetries, p.retries, 1);
  out[0] = kFormatIndicator;
  out[1] = kGroupIdentifier;
  out[2] = static_cast<std::uint8_t>((n - 4) >> 8);
  out[3] = static_cast<std::uint8_t>((n - 4) & 0xFF);
  return n;
}

XidParams xid_negotiate(const XidParams& theirs, const XidParams& ours) {
  XidParams r{};
  r.present = theirs.present | ours.present;
  auto both = [&](std::uint8_t bit) { return (theirs.present & bit) && (ours.present & bit); };
  auto pick = [&](std::uint8_t bit, auto mine, auto other, auto choose) {
    if (both(bit)) return choose(mine, other);
    return (ours.present & bit) ? mine : other;
  };
  auto lesser = [](auto a, auto b) { return a < b ? a : b; };
  auto greater = [](auto a, auto b) { return a > b ? a : b; };
  r.full_duplex = pick(kXidClasses, ours.full_duplex, theirs.full_duplex, lesser);
  r.reject = pick(kXidOptions, ours.reject, theirs.reject, lesser);
  r.modulo = pick(kXidOptions, ours.modulo, theirs.modulo,
                  [](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
                    return a == 128 && b == 128 ? 128 : 8;
                  });
  r.i_field = pick(kXidIField, ours.i_field, theirs.i_field, lesser);
  r.window = pick(kXidWindow, ours.window, theirs.window, lesser);
  r.ack_timer = pick(kXidAckTimer, ours.ack_timer, theirs.ack_timer, greater);
  r.retries = pick(kXidRetries, ours.retries, theirs.retries, greater);
  return r;
}
