#include "driver/link/link_xid.h"

#include "driver/link/control_field.h"
#include "driver/link/frame.h"
#include "driver/link/link_params.h"
#include "driver/link/state_table.h"
#include "driver/ports/port_table.h"

namespace {

constexpr std::uint16_t kLongestIField = 256;
constexpr std::size_t kLongestXidField = 64;  // far more than any field of known parameters

void take_agreed(LinkBlock* link, const XidParams& agreed) {
  link->srej = link->modulus == kModulo128 && (agreed.present & kXidOptions) &&
               agreed.reject != kXidRejImplicit;
  if ((agreed.present & kXidWindow) && agreed.window < link->maxframe) {
    link->maxframe = agreed.window;
  }
  if ((agreed.present & kXidIField) && agreed.i_field < link->i_field_max) {
    link->i_field_max = agreed.i_field;
  }
  // The agreed T1 is the longer of the two: the round-trip estimate starts no lower than what
  // gives it (the measurements move it on from there). The agreed retries are the more; a link
  // without a retry limit keeps none.
  if (agreed.present & kXidAckTimer) {
    const std::uint32_t ms_per_unit =
        link_params.t1_multiplier ? link_params.t1_multiplier * 10u : 10u;
    std::uint32_t srt = (agreed.ack_timer + ms_per_unit - 1) / ms_per_unit;
    if (srt > 65535) srt = 65535;
    if (srt > link->srt) link->srt = static_cast<std::uint16_t>(srt);
  }
  if ((agreed.present & kXidRetries) && link->max_retries != 0 &&
      agreed.retries > link->max_retries) {
    link->max_retries = agreed.retries;
  }
}

Message* build_xid(LinkBlock* link, const XidParams& p, std::uint8_t flags) {
  tx_control = kCtrlXID;
  Message* m = frame_build(link, flags);
  if (!m) return nullptr;
  std::uint8_t field[kXidMaxField];
  std::size_t n = xid_encode(p, field);
  for (std::size_t i = 0; i < n; ++i) message_put(m, field[i]);
  return m;
}

}  // namespace

XidParams link_own_xid(const LinkBlock* link) {
  XidParams p{};
  p.present = kXidClasses | kXidOptions | kXidIField | kXidWindow | kXidAckTimer | kXidRetries;
  const int port = link->port % kPortCount;
  p.full_duplex = port_table[port].full_duplex ? 1 : 0;
  p.reject = kXidRejBoth;  // SREJ is answered; this station itself asks with REJ
  p.modulo = link->modulus;
  p.i_field = kLongestIField;
  p.window = link->modulus == kModulo128 ? port_link_params[port].window128
                                         : port_link_params[port].maxframe;
  if (p.window < 1) p.window = 1;
  std::uint32_t t1_ms = static_cast<std::uint32_t>(link->srt) * link_params.t1_multiplier * 10;
  p.ack_timer = static_cast<std::uint16_t>(t1_ms == 0 ? 1 : t1_ms > 65535 ? 65535 : t1_ms);
  p.retries = link->max_retries;
  return p;
}

void link_xid_frame(LinkBlock* link, Message* m) {
  std::uint8_t field[kLongestXidField];
  std::size_t n = 0;
  bool fits = true;
  while (message_remaining(m)) {
    std::uint8_t b = message_get(m);
    if (n < sizeof field)
      field[n++] = b;
    else
      fits = false;
  }
  message_free(m);
  XidParams theirs{};
  if (link->state < kStateConnected || !fits || !xid_parse(field, n, &theirs)) return;
  const XidParams agreed = xid_negotiate(theirs, link_own_xid(link));
  take_agreed(link, agreed);
  if (!rx_command) return;  // the answer to this station's XID
  load_frame_reply();
  frame_send(build_xid(link, agreed, kTxResponse));
}

void link_send_xid(LinkBlock* link) {
  link_load_reply(link);
  tx_v2 = 1;
  tx_cmd = kSsidCommand;
  tx_pf = kPollFinal;
  // No T1 for it: an XID that gets no answer leaves the link with its defaults.
  frame_send(build_xid(link, link_own_xid(link), kTxResponse));
}
