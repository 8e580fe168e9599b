#include "driver/link/link_receive.h"

#include "driver/link/control_field.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_events.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_xid.h"
#include "driver/link/sequence.h"
#include "driver/link/state_table.h"
#include "driver/ports/air_time.h"
#include "platform/irq.h"

namespace {

constexpr std::uint16_t kMonitorThreshold = 256;  // copies only above this many free Buffers
constexpr std::uint16_t kConnectThreshold = 128;  // incoming connects only above this
constexpr std::uint16_t kMonitorInfoLimit = 256;  // information bytes a monitor copy keeps
constexpr std::uint16_t kMaxIField = 256;
constexpr std::uint8_t kPidSegment = 0x08;    // a segment of data longer than one I field
constexpr std::uint8_t kSegmentFirst = 0x80;  // in the segment header: the first segment

// The digipeater that repeats this frame next: the first one whose H bit is clear, or -1.
int next_digipeater() {
  for (int i = 0; i < rx_path_count; ++i) {
    if (!(rx_path[i * kAddressSize + kAddressSize - 1] & kSsidCommand)) return i;
  }
  return -1;
}

std::uint16_t bytes_after_control(const Message* m) {
  return m->position < m->length ? static_cast<std::uint16_t>(m->length - m->position) : 0;
}

// At most `limit` bytes may follow the control byte (none in S frames and U frames other than
// FRMR, the PID and 256 bytes in an I frame): a longer frame is rejected with reason 3 and
// dropped.
bool information_fits(LinkBlock* link, Message* m, std::uint16_t limit) {
  if (bytes_after_control(m) <= limit) return true;
  frmr_raise(link, 3);
  message_free(m);
  return false;
}

bool version2_poll() {
  return rx_command && rx_pf;
}
bool version2_final() {
  return rx_v2 && !rx_command && rx_pf;
}

// Answers a frame that reaches no link with DM or UA, through the reply header of the parse.
void answer_unlinked(std::uint8_t control) {
  tx_control = control;
  tx_cmd = 0;
  tx_pf = rx_pf;
  frame_send(frame_build(nullptr, kTxResponse));
}

// A copy of the frame for the monitor, its information field cut to what one host reply can
// carry (control byte, PID, at most 256 information bytes), rewound for the monitor's parse.
void monitor_copy(Message* m) {
  if (buffer_pool.free_count <= kMonitorThreshold) return;
  std::uint32_t limit = m->position + 1u + kMonitorInfoLimit;
  Message* copy = buffer_get();
  if (!copy) return;
  message_rewind(m);
  for (std::uint32_t n = 0; n < limit && message_remaining(m); ++n) {
    if (!message_put(copy, message_get(m))) {
      message_free(copy);
      return;
    }
  }
  copy->kind = 2;
  copy->flags = m->flags;
  copy->link = kNoRef;
  copy->port = m->port;
  message_rewind(copy);
  queue_append(monitor_queue, copy);
  monitor_move();
}

// Frames for no link of this station.
void unlinked_frame(Message* m, bool addressed) {
  if (!addressed && !is_station_address(rx_dest)) {
    message_free(m);
    return;
  }
  if (rx_control == kCtrlSABME && !link_params.v22) {
    answer_unlinked(kCtrlDM);
  } else if (rx_control == kCtrlSABM || rx_control == kCtrlSABME) {
    report_link_event(nullptr, kEventConnectRequest);
    dama_ports[rx_port].polled = 1;
    answer_unlinked(kCtrlDM);
  } else if (version2_poll()) {
    answer_unlinked(kCtrlDM);
  } else if (rx_control == kCtrlDISC) {
    answer_unlinked(kCtrlUA);
  }
  message_free(m);
}

// The PID of an I frame, as l3_check takes it. A version 2.2 station cuts data longer than an
// I field into segments (PID 0x08, then a byte with 0x80 on the first segment and the count of
// segments still to come; the first segment then carries the data's own PID): their pieces go
// to the host in order, as the I fields of a version 2.0 link would.
int l3_check_segments(LinkBlock* link, Message* m) {
  if (!link_params.v22) return l3_check(link, m);
  std::uint8_t pid = message_remaining(m) ? message_get(m) : 0;
  if (pid == kPidSegment && message_remaining(m)) {
    const std::uint8_t header = message_get(m);
    pid = !(header & kSegmentFirst) ? kPidText : message_remaining(m) ? message_get(m) : 0;
  }
  m->flags = pid;
  m->link = link_ref(link);
  if (pid == kPidText) return 0;
  queue_append(l3_queue, m);
  return 1;
}

// Frames this many ahead of V(R) or more are old ones again, not frames after a gap.
constexpr int kKeepAhead = 64;
// At most this many frames are kept per link, and only while the pool has room.
constexpr std::uint16_t kMostKept = 32;
constexpr std::uint16_t kKeepThreshold = 128;

void ask_again(LinkBlock* link, bool final) {
  load_frame_reply();
  tx_cmd = 0;
  tx_pf = final ? kPollFinal : 0;
  link->srej_asked = link->vr;
  send_s(link, kCtrlSREJ);
}

// An I frame after a gap on a link with selective reject: kept, and the missing frame asked
// for with SREJ (once per gap; again whenever the partner polls). False: the frame takes the
// ordinary way (in sequence, an old one again, own receiver busy, no selective reject).
bool keep_after_gap(LinkBlock* link, Message* m) {
  if (!link->srej || link->state < kStateConnected || rx_ns == link->vr ||
      (link->lflags & kLinkOwnBusy) || seq_distance(link, link->vr, rx_ns) >= kKeepAhead) {
    return false;
  }
  ++port_counters[rx_port % kPortCount].i_received;
  const Ref ref = link_ref(link);
  bool kept = false;
  for (Message* k = queue_first(kept_queue); k != nullptr; k = queue_next(kept_queue, k)) {
    if (k->link == ref && k->kind == rx_ns) kept = true;
  }
  if (kept || link->kept_count >= kMostKept || buffer_pool.free_count <= kKeepThreshold ||
      bytes_after_control(m) > kMaxIField + 1) {
    message_free(m);
  } else {
    m->link = ref;
    m->kind = rx_ns;
    queue_append(kept_queue, m);
    ++link->kept_count;
  }
  if (link->srej_asked != link->vr || rx_pf) ask_again(link, rx_pf != 0);
  return true;
}

// Appends an accepted I frame (read position on its PID) to recv_queue, as the host takes it.
void accept_i_field(LinkBlock* link, Message* m) {
  if (l3_check_segments(link, m)) {
    link->lflags |= kLinkBadPid;
    return;
  }
  if (link->lflags & (kLinkBadPid | kLinkDisconnect)) {
    message_free(m);
    return;
  }
  m->kind = 0;
  queue_append(&link->recv_queue, m);
  ++link->recv_count;
}

// After a frame in sequence: the kept frames that now follow V(R) are taken in order.
void take_kept(LinkBlock* link) {
  if (link->kept_count == 0) return;
  const Ref ref = link_ref(link);
  for (bool found = true; found;) {
    found = false;
    for (Message* k = queue_first(kept_queue); k != nullptr; k = queue_next(kept_queue, k)) {
      if (k->link != ref || k->kind != link->vr) continue;
      queue_unlink(k);
      --link->kept_count;
      link->vr = seq_next(link, link->vr);
      ++port_counters[rx_port % kPortCount].i_in_sequence;
      accept_i_field(link, k);
      found = true;
      break;
    }
  }
  // Another gap behind the frames taken: ask for its first frame.
  if (link->kept_count != 0) ask_again(link, false);
}

void i_frame(LinkBlock* link, Message* m) {
  if (!check_nr(link)) {
    message_free(m);
    return;
  }
  if (keep_after_gap(link, m)) return;
  if (!check_ns(link)) {
    message_free(m);
    return;
  }
  if (!information_fits(link, m, kMaxIField + 1)) return;
  int before = link->state;
  dispatch(link, rx_pf ? kEvIPoll : kEvI);
  if (before < kStateConnected || (link->lflags & kLinkOwnBusy)) {
    message_free(m);
    return;
  }
  accept_i_field(link, m);
  take_kept(link);
}

// A frame of the partner on a modulo-128 link: its key-up may go on for two short frames more.
// The first frame of a key-up notes whether everything this station had handed its TNC was on
// the air by then (only where the port reckons air time, and no confirmation is awaited).
void partner_heard(LinkBlock* link) {
  if (link->partner_keyed == 0) {
    link->keyup_clear = port_short_frames_time(rx_port) != 0 && port_air_wait(rx_port) == 0 &&
                        !port_air_unconfirmed(rx_port, port_air_frame(rx_port));
    for (std::uint8_t& b : link->resent_now) b = 0;
  }
  link->partner_keyed = port_short_frames_time(rx_port);
}

void resend_in_keyup(LinkBlock* link, int ns) {
  link->resent_now[(ns >> 3) & 15] |= static_cast<std::uint8_t>(1 << (ns & 7));
  resend_one(link, ns);
}

bool resent_in_keyup(const LinkBlock* link, int ns) {
  return link->resent_now[(ns >> 3) & 15] & (1 << (ns & 7));
}

// Connected, not in timer recovery (where an answer with F sends every frame from N(R) again).
bool may_send_after(int state) {
  return state == kStateConnected || state == kStateOwnBusy;
}

// An RR whose N(R) stays below V(S) although every frame was on the air before the partner
// keyed up: frame N(R) never reached the partner. On a link with selective reject that is
// often a frame already sent again for an SREJ (the partner asks for a frame once, and again
// only when polled): it goes out once more at once, not after T1 and a poll.
void resend_lost(LinkBlock* link, int before) {
  if (!link->srej || !link->keyup_clear || (rx_pf && !may_send_after(before)) || rx_command ||
      !(link->state == kStateConnected || link->state == kStateOwnBusy) ||
      seq_outstanding(link) == 0 || resent_in_keyup(link, rx_nr)) {
    return;
  }
  resend_in_keyup(link, rx_nr);
}

// SREJ: the partner asks for the one I frame N(R) again. With P/F set it also acknowledges the
// frames before N(R); without, it acknowledges nothing.
void srej_frame(LinkBlock* link, Message* m) {
  if (link->state < kStateConnected) {
    message_free(m);
    return;
  }
  if (seq_outstanding(link) != 0 && !nr_in_window(link, rx_nr)) {
    frmr_raise(link, 8);
    message_free(m);
    return;
  }
  if (!information_fits(link, m, 0)) return;
  message_free(m);
  const std::uint8_t vs = link->vs;
  if (rx_pf && !check_nr(link)) return;
  if (!rx_pf && link->t1 == 0 && seq_outstanding(link) != 0) start_t1(link);
  const int before = link->state;
  dispatch(link, version2_poll() ? kEvRRPoll : version2_final() ? kEvRRFinal : kEvRR);
  if (before >= kStateConnected && link->state >= kStateConnected) {
    // An SREJ that answers the poll of timer recovery ends it like RR, but it asks for one
    // frame only: the frames sent after that one stand and are not all sent again.
    link->vs = vs;
    resend_in_keyup(link, rx_nr);
  }
}

void s_frame(LinkBlock* link, Message* m) {
  if (((rx_control >> 2) & 3) == 3 && link_params.v22) {
    srej_frame(link, m);
    return;
  }
  if (!check_nr(link)) {
    message_free(m);
    return;
  }
  if (!information_fits(link, m, 0)) return;
  int before = link->state;
  switch ((rx_control >> 2) & 3) {
    case 0:  // RR
    case 2:  // REJ
      dispatch(link, version2_poll() ? kEvRRPoll : version2_final() ? kEvRRFinal : kEvRR);
      if (((rx_control >> 2) & 3) == 2 && before >= kStateConnected) {
        go_back(link);
      } else if (link->modulus == kModulo128 && before >= kStateConnected) {
        resend_lost(link, before);
      }
      break;
    case 1:  // RNR
      dispatch(link, version2_poll() ? kEvRNRPoll : version2_final() ? kEvRNRFinal : kEvRNR);
      break;
    default:  // SREJ is not offered
      frmr_raise(link, 1);
      break;
  }
  message_free(m);
}

// The modulus a SABM (8) or SABME (128) sets, and the window that goes with it.
void set_modulus(LinkBlock* link, bool extended) {
  link->modulus = extended ? kModulo128 : kModulo8;
  link->maxframe =
      extended ? port_link_params[rx_port].window128 : port_link_params[rx_port].maxframe;
}

// SABM or SABME for an idle channel: accepted when the caller is acceptable and there is room.
void incoming_connect(LinkBlock* link, bool extended) {
  bool acceptable = rx_src[0] != ' ' && (callsign_check != 1 || check_callsign(rx_src) == 1) &&
                    active_links < link_params.max_links &&
                    buffer_pool.free_count > kConnectThreshold;
  dama_ports[rx_port].polled = 1;
  if (!acceptable) {
    report_link_event(link, kEventConnectRequest);
    answer_unlinked(kCtrlDM);
    return;
  }
  link->version = rx_v2;
  link_adopt_frame(link);
  set_modulus(link, extended);
  ++active_links;
  report_link_event(link, kEventConnected);
  dispatch(link, kEvSABM);
}

void sabm_frame(LinkBlock* link, bool extended) {
  switch (link->state) {
    case kStateIdle:
      incoming_connect(link, extended);
      return;
    case kStateConnecting: {
      link->version = rx_v2;
      // Both stations called each other: the same path (seen from either end) joins the calls.
      std::uint8_t reversed[kPathSize];
      path_store(reversed, rx_path, rx_path_count, true);
      std::uint8_t as_received[kPathSize];
      path_store(as_received, rx_path, rx_path_count, false);
      const std::uint8_t* theirs =
          call_equal(link_own_address(link), rx_src) ? as_received : reversed;
      if (!path_equal(link->path, theirs)) {
        report_link_event(link, kEventBusy);
        link_clear(link);
        answer_unlinked(kCtrlDM);
        link->state = kStateIdle;
        return;
      }
      link_reset_sequence(link);
      set_modulus(link, extended);
      address_store(link->partner_call, rx_src);
      report_link_event(link, kEventConnected);
      dispatch(link, kEvSABM);
      return;
    }
    case kStateDisconnecting:
      link->version = rx_v2;
      report_link_event(link, kEventDisconnected);
      link_clear(link);
      dispatch(link, kEvSABM);
      return;
    default:
      link->version = rx_v2;
      dama_ports[rx_port].polled = 1;
      link_adopt_frame(link);
      set_modulus(link, extended);
      report_link_event(link, kEventResetFrom);
      dispatch(link, kEvSABM);
      return;
  }
}

void u_frame(LinkBlock* link, Message* m) {
  if (rx_control == kCtrlFRMR) {
    if (link->state == kStateFrameReject || link->state >= kStateConnected) {
      for (std::uint8_t& b : link->frmr_info) b = 0;
      for (int i = 0; i < frmr_info_length(link) && message_remaining(m); ++i) {
        link->frmr_info[i] = message_get(m);
      }
      report_link_event(link, kEventFrameRejectFm);
    }
    if (link->state == kStateConnecting && link->modulus == kModulo128) {
      sabme_refused(link);  // a station without version 2.2
    } else {
      dispatch(link, kEvFRMR);
    }
    message_free(m);
    return;
  }
  if (rx_control == kCtrlXID && link_params.v22) {
    link_xid_frame(link, m);
    return;
  }
  if (!information_fits(link, m, 0)) return;
  switch (rx_control) {
    case kCtrlUA:
      if (link->state == kStateConnecting) {
        link->version = rx_v2;
        link_reset_sequence(link);
        address_store(link->partner_call, rx_src);
        report_link_event(link, kEventConnected);
        if (link->modulus == kModulo128) {
          dispatch(link, kEvUA);
          link_send_xid(link);  // what this station takes, as the caller of a version 2.2 link
          break;
        }
      } else if (link->state == kStateDisconnecting) {
        report_link_event(link, kEventDisconnected);
        link_clear(link);
      } else if (link->state >= kStateRejSent) {
        link_reset_sequence(link);
        report_link_event(link, kEventResetTo);
      }
      dispatch(link, kEvUA);
      break;
    case kCtrlDM:
      if (link->state == kStateConnecting && link->modulus == kModulo128) {
        sabme_refused(link);  // a version 2.0 station answers SABME with DM
        break;
      }
      if (link->state == kStateConnecting) {
        report_link_event(link, kEventBusy);
        link_clear(link);
      } else if (link->state >= kStateFrameReject) {
        report_link_event(link, kEventDisconnected);
        link_clear(link);
      }
      dispatch(link, kEvDM);
      break;
    case kCtrlSABM:
      sabm_frame(link, false);
      break;
    case kCtrlSABME:
      if (link_params.v22) {
        sabm_frame(link, true);
      } else if (link->state <= kStateConnecting) {
        answer_unlinked(kCtrlDM);  // version 2.2 is switched off: the caller tries SABM
      } else {
        frmr_raise(link, 1);  // a frame this station does not know
      }
      break;
    case kCtrlDISC:
      if (link->state == kStateIdle) {
        answer_unlinked(version2_poll() ? kCtrlDM : kCtrlUA);
      } else if (link->state == kStateConnecting) {
        report_link_event(link, kEventBusy);
        link_clear(link);
        dispatch(link, kEvDISC);
      } else {
        deliver_received(link);
        report_link_event(link, kEventDisconnected);
        link_clear(link);
        dispatch(link, kEvDISC);
      }
      break;
    default:
      frmr_raise(link, 1);
      break;
  }
  message_free(m);
}

void receive_one(Message* m) {
  if (m->flags & 1) {
    // A frame of ours has left the transmitter: its T1 starts now.
    LinkBlock* sender = link_from_ref(m->link);
    if (sender) start_t1(sender);
  }
  if (!frame_parse(m)) {
    message_free(m);
    return;
  }
  m->kind = 2;
  monitor_copy(m);
  // The monitor parses its copy into the same globals; this frame's header is parsed again so
  // that nothing the monitor did can leak into its processing.
  frame_parse(m);
  if (!link_params.loopback && !(m->flags & kRxFrame)) {
    message_free(m);
    return;
  }
  if (next_digipeater() >= 0) {
    int d = next_digipeater();
    if (link_params.digipeat == 1 && is_station_address(rx_path + d * kAddressSize)) {
      digipeat(m);
    } else {
      message_free(m);
    }
    return;
  }
  if (rx_control == kCtrlUI) {
    if (is_station_address(rx_dest) && version2_poll()) answer_unlinked(kCtrlDM);
    current_link = nullptr;
    if (!l3_check(nullptr, m)) message_free(m);
    return;
  }
  LinkBlock* match = nullptr;
  LinkBlock* candidate = nullptr;
  bool addressed = false;
  for (int i = 0; i < link_count && !match; ++i) {
    LinkBlock* link = &link_table[i];
    if (link->state != kStateIdle) {
      if (call_equal(link_own_address(link), rx_dest)) {
        addressed = true;
        if (link->port == rx_port && call_equal(link->partner_call, rx_src)) match = link;
      }
    } else {
      bool mine = link->own_call[0] != 0 ? call_equal(link->own_call, rx_dest) != 0
                                         : is_station_address(rx_dest);
      if (mine) {
        addressed = true;
        if (!candidate && (link->accept_port == kAcceptAnyPort || link->accept_port == rx_port)) {
          candidate = link;
        }
      }
    }
  }
  LinkBlock* link = match ? match : candidate;
  if (!link) {
    unlinked_frame(m, addressed);
    return;
  }
  current_link = link;
  if (link->modulus == kModulo128 && !frame_read_extended(m)) {
    frmr_raise(link, 1);  // an I or S frame without its second control byte
    message_free(m);
    return;
  }
  if (link->t3) start_t3(link);
  if (link->modulus == kModulo128) partner_heard(link);
  if (link->state != kStateIdle && !(link->partner_call[kAddressSize - 1] & kSsidDamaBit)) {
    dama_refresh(rx_port);
  }
  if (!(rx_control & 1)) {
    i_frame(link, m);
  } else if ((rx_control & 3) == 1) {
    s_frame(link, m);
  } else {
    u_frame(link, m);
  }
}

// The byte at payload offset k of a Message.
std::uint8_t* payload_at(Message* m, std::uint16_t k) {
  Message* b = queue_first(&m->chain);
  for (std::uint16_t i = 0; b && i < k / 32; ++i) b = queue_next(&m->chain, b);
  return b ? &b->payload[k % 32] : nullptr;
}

}  // namespace

void deliver_received(LinkBlock* link) {
  while (!queue_empty(&link->recv_queue)) {
    Message* m = static_cast<Message*>(queue_unlink(queue_first(&link->recv_queue)));
    if (link->recv_count > 0) --link->recv_count;
    m->link = link_ref(link);
    m->kind = 0;
    deliver_to_host(m);
  }
  link->recv_count = 0;
}

void digipeat(Message* m) {
  int d = next_digipeater();
  if (d < 0) {
    message_free(m);
    return;
  }
  // The SSID byte of digipeater d: after destination, source and d digipeaters.
  std::uint16_t offset = static_cast<std::uint16_t>((2 + d) * kAddressSize + kAddressSize - 1);
  std::uint8_t* ssid = payload_at(m, offset);
  if (!ssid) {
    message_free(m);
    return;
  }
  *ssid |= kSsidCommand;
  const std::uint8_t* next_hop = d + 1 < rx_path_count ? rx_path + (d + 1) * kAddressSize : rx_dest;
  int port = port_for_callsign(rx_port, next_hop);
  if (port < 0 || port >= kPortCount) port = rx_port;
  m->port = static_cast<std::uint8_t>(port);
  m->flags = kTxPlain;
  m->link = kNoRef;
  dama_ports[port].polled = 1;
  frame_send(m);
}

void l2_receive() {
  for (;;) {
    Message* m;
    {
      IrqGuard guard;
      m = queue_first(l2_input);
      if (m) queue_unlink(m);
    }
    if (!m) break;
    receive_one(m);
  }
}
