#include "driver/link/link_machine.h"

#include "driver/link/control_field.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_events.h"
#include "driver/link/link_params.h"
#include "driver/link/link_receive.h"
#include "driver/link/link_service.h"
#include "driver/link/sequence.h"
#include "driver/link/state_table.h"

namespace {

constexpr std::uint16_t kMaxIField = 256;
// Free Buffers a modulo-128 burst leaves, and the Buffers one full I frame takes.
constexpr int kBurstReserve = 128;
constexpr int kFrameBuffers = 10;
// SABMEs a call sends without an answer before it tries SABM.
constexpr std::uint8_t kSabmeTries = 2;

// The set-up command of the link: SABME on a modulo-128 link, SABM otherwise.
std::uint8_t set_up_command(const LinkBlock* link) {
  return link->modulus == kModulo128 ? kCtrlSABME : kCtrlSABM;
}

bool in_recovery(int state) {
  return state == kStateRecovery || state == kStateRecoveryOwnBusy ||
         state == kStateRecoveryPeerBusy || state == kStateRecoveryBothBusy;
}

void cancel_pending_s(LinkBlock* link) {
  link->pending_s = 0;
  link->t2 = 0;
}

// A poll (E, G) or a command of the link (L, M): addresses from the link, C bit set, P set.
void load_link_command(LinkBlock* link, std::uint8_t control) {
  link_load_reply(link);
  tx_cmd = kSsidCommand;
  tx_pf = kPollFinal;
  tx_control = control;
}

void send_u_answer(LinkBlock* link, std::uint8_t control) {
  load_frame_reply();
  tx_control = control;
  frame_send(frame_build(link, kTxResponse));
}

void send_command(LinkBlock* link, std::uint8_t control) {
  load_link_command(link, control);
  frame_send(frame_build(link, kTxCommand));
}

void send_frmr(LinkBlock* link, bool from_timer) {
  if (from_timer) {
    link_load_reply(link);
    tx_cmd = 0;
    tx_pf = 0;
  } else {
    load_frame_reply();
  }
  tx_control = kCtrlFRMR;
  Message* m = frame_build(link, kTxCommand);
  if (!m) return;
  for (int i = 0; i < frmr_info_length(link); ++i) message_put(m, link->frmr_info[i]);
  dama_ports[m->port < kPortCount ? m->port : 0].polled = 1;
  frame_send(m);
}

void answer_s(LinkBlock* link, std::uint8_t kind) {
  load_frame_reply();
  send_s(link, kind);
}

void poll_s(LinkBlock* link, std::uint8_t kind) {
  link_load_reply(link);
  tx_cmd = kSsidCommand;
  tx_pf = kPollFinal;
  send_s(link, kind);
}

void run_action(LinkBlock* link, LinkAction action, int event) {
  switch (action) {
    case LinkAction::A:
      schedule_s(link, kCtrlRR);
      break;
    case LinkAction::B:
      schedule_s(link, kCtrlRNR);
      break;
    case LinkAction::C:
      schedule_s(link, kCtrlREJ);
      break;
    case LinkAction::D:
      break;
    case LinkAction::E:
      poll_s(link, kCtrlRR);
      break;
    case LinkAction::F:
      answer_s(link, kCtrlRR);
      break;
    case LinkAction::G:
      poll_s(link, kCtrlRNR);
      break;
    case LinkAction::H:
      answer_s(link, kCtrlRNR);
      break;
    case LinkAction::I:
      answer_s(link, kCtrlREJ);
      break;
    case LinkAction::J:
      send_u_answer(link, kCtrlDM);
      break;
    case LinkAction::K:
      send_u_answer(link, kCtrlUA);
      break;
    case LinkAction::L:
      send_command(link, set_up_command(link));
      break;
    case LinkAction::M:
      send_command(link, kCtrlDISC);
      break;
    case LinkAction::N:
      send_frmr(link, event == kEvT1 || event == kEvT3);
      break;
  }
}

// Appends the PID and up to 256 bytes of `data` (from its start) to an I frame; with `split`
// the rest of a longer Message becomes the next Message of its queue. True when it was split.
// The partner acknowledged every frame up to N(R) (already found valid): va moves on, the
// round trip is measured, T1 runs again while frames are still unacknowledged, and the
// acknowledged Messages leave send_queue.
void acknowledge_up_to(LinkBlock* link, int nr) {
  const int acked = frames_acked(link, nr);
  if (acked == 0) return;
  const int outstanding = seq_outstanding(link);
  link->va = static_cast<std::uint8_t>(nr);
  ack_step(link);
  if (acked < outstanding) start_t1(link);
  for (int i = 0; i < acked && !queue_empty(&link->send_queue); ++i) {
    message_free(static_cast<Message*>(queue_unlink(queue_first(&link->send_queue))));
    if (link->send_count > 0) --link->send_count;
  }
  port_counters[link->port % kPortCount].i_acked += static_cast<std::uint16_t>(acked);
}

// In timer recovery the answer to the poll (a response with F set) ends the recovery: every
// unacknowledged frame goes out again with the next burst. Any other frame keeps T1 running.
void recovery_check(LinkBlock* link) {
  if (rx_v2 && !rx_command && rx_pf) {
    ack_step(link);
    link->vs = link->va;
  } else if (link->t1 == 0) {
    start_t1(link);
  }
}

bool append_i_field(const LinkBlock* link, Message* frame, Message* data, bool split) {
  const std::uint16_t limit = link->i_field_max < kMaxIField ? link->i_field_max : kMaxIField;
  message_put(frame, data->flags);
  message_rewind(data);
  if (split) return message_append_split(frame, data, limit) == 1;
  for (std::uint16_t n = 0; n < limit && message_remaining(data); ++n) {
    message_put(frame, message_get(data));
  }
  message_rewind(data);
  return false;
}

}  // namespace

void dispatch(LinkBlock* link, int event) {
  if (!link || event < 0 || event >= kEventCount || link->state >= kStateCount) return;
  const StateCell& cell = state_table[event][link->state];
  run_action(link, cell.action, event);
  link->state = cell.next;
  if (link->version == 0 && link->state > kStateConnected) link->state = kStateConnected;
}

void send_s(LinkBlock* link, std::uint8_t kind) {
  cancel_pending_s(link);
  tx_s_control(link, kind, link->vr);
  link->nr_sent = link->vr;
  frame_send(frame_build(link, tx_cmd ? kTxCommand : kTxResponse));
}

int check_nr(LinkBlock* link) {
  if (link->state < kStateConnected) return 1;
  const int nr = rx_nr;
  if (seq_outstanding(link) != 0) {
    if (!nr_in_window(link, nr)) {
      frmr_raise(link, 8);
      return 0;
    }
    acknowledge_up_to(link, nr);
  }
  if (in_recovery(link->state)) recovery_check(link);
  return 1;
}

int check_ns(LinkBlock* link) {
  ++port_counters[rx_port % kPortCount].i_received;
  if (link->state < kStateConnected) return 1;
  const int ns = rx_ns;
  if (ns != link->vr) {
    dispatch(link, rx_pf ? kEvIOutOfSeqPoll : kEvIOutOfSeq);
    return 0;
  }
  // Accepting it would bring vr round to the N(R) last sent: a whole window unacknowledged.
  if (seq_next(link, ns) == link->nr_sent) {
    frmr_raise(link, 1);
    return 0;
  }
  if (link->lflags & kLinkOwnBusy) return 1;
  link->vr = seq_next(link, ns);
  ++port_counters[rx_port % kPortCount].i_in_sequence;
  return 1;
}

void frmr_raise(LinkBlock* link, std::uint8_t reason) {
  if (link->state < kStateConnected) return;
  const bool response = rx_v2 && !rx_command;
  link->frmr_info[0] = rx_control_byte;
  if (link->modulus == kModulo128) {
    // The whole rejected control field (a U frame's one byte and a zero), V(S), V(R) with
    // the C/R bit, and the reason.
    link->frmr_info[1] = rx_control_byte2;
    link->frmr_info[2] = static_cast<std::uint8_t>((link->vs & 0x7F) << 1);
    link->frmr_info[3] = static_cast<std::uint8_t>(((link->vr & 0x7F) << 1) | (response ? 1 : 0));
    link->frmr_info[4] = reason;
  } else {
    link->frmr_info[1] =
        static_cast<std::uint8_t>((link->vr & 7) * 32 + (link->vs & 7) * 2 + (response ? 0x10 : 0));
    link->frmr_info[2] = reason;
    link->frmr_info[3] = 0;
    link->frmr_info[4] = 0;
  }
  link->state = kStateFrameReject;
  ack_step(link);
  report_link_event(link, kEventFrameRejectTo);
  send_frmr(link, false);
}

void poll_rr(LinkBlock* link) {
  poll_s(link, kCtrlRR);
}

void send_burst(LinkBlock* link, int n, bool poll_last) {
  // A modulo-128 window can be larger than the pool: each frame on its way holds a copy of its
  // data (about 10 Buffers), so a burst takes no more frames than leave the pool above the
  // connect threshold; a shorter burst is no loss, a frame dropped for want of Buffers is.
  // (Modulo 8 keeps the plain rule: at most 7 frames.)
  if (link->modulus == kModulo128) {
    const int room = (static_cast<int>(buffer_pool.free_count) - kBurstReserve) / kFrameBuffers;
    n = room < 1 ? 1 : (room < n ? room : n);
  }
  // The frames already on their way stand first in send_queue; the burst goes on after them.
  const int on_way = seq_outstanding(link);
  Message* data = queue_first(&link->send_queue);
  for (int i = 0; i < on_way && data; ++i) data = queue_next(&link->send_queue, data);
  for (int i = 0; i < n && on_way + i < link->send_count && data; ++i) {
    const bool last = i == n - 1 || queue_next(&link->send_queue, data) == nullptr;
    link_load_reply(link);
    tx_cmd = kSsidCommand;
    tx_pf = poll_last && last ? kPollFinal : 0;
    tx_i_control(link, link->vs, link->vr);
    link->nr_sent = link->vr;
    link->vs = seq_next(link, link->vs);
    Message* frame = frame_build(link, last ? kTxLastI : kTxPlain);
    if (frame) {
      if (append_i_field(link, frame, data, true)) ++link->send_count;
      ++port_counters[frame->port % kPortCount].i_sent;
    }
    frame_send(frame);
    cancel_pending_s(link);
    stop_t3(link);
    data = queue_next(&link->send_queue, data);
  }
}

void go_back(LinkBlock* link) {
  const int outstanding = seq_outstanding(link);
  if (outstanding == 0) return;
  link->vs = link->va;
  send_burst(link, outstanding);
}

void poll_with_i(LinkBlock* link) {
  Message* data = queue_first(&link->send_queue);
  if (!data) return;
  link_load_reply(link);
  tx_cmd = kSsidCommand;
  tx_pf = kPollFinal;
  tx_i_control(link, link->va, link->vr);  // N(S) of the first unacknowledged frame
  link->nr_sent = link->vr;
  Message* frame = frame_build(link, kTxLastI);
  if (frame) {
    append_i_field(link, frame, data, false);
    ++port_counters[frame->port % kPortCount].i_sent;
  }
  frame_send(frame);
  cancel_pending_s(link);
  stop_t3(link);
}

void t1_expired(LinkBlock* link) {
  // A station that ignores SABME is called with SABM.
  if (link->state == kStateConnecting && link->modulus == kModulo128 &&
      link->retries >= kSabmeTries) {
    sabme_refused(link);
    return;
  }
  if (link->version == 0 && link->state >= kStateConnected) {
    go_back(link);
    return;
  }
  const Message* first = queue_first(&link->send_queue);
  if (first && link->state >= kStateConnected && link->version == 1 &&
      first->length < link_params.poll_i_limit && link->retries < 3) {
    poll_with_i(link);
    return;
  }
  dispatch(link, kEvT1);
}

void link_connect(LinkBlock* link) {
  link_reset_sequence(link);
  link_scale_t1(link);
  // A port set to call with SABME makes the link a modulo-128 one until the partner refuses.
  const PortLinkParams& pl = port_link_params[link->port % kPortCount];
  link->modulus = link_params.v22 && pl.call_sabme && link->version == 1 ? kModulo128 : kModulo8;
  if (link->modulus == kModulo128) link->maxframe = pl.window128;
  tx_v2 = link->version;
  send_command(link, set_up_command(link));
  if (link->state == kStateIdle) ++active_links;
  link->state = kStateConnecting;
}

void link_disconnect(LinkBlock* link) {
  switch (link->state) {
    case kStateIdle:
      link_reset_defaults(link);
      break;
    case kStateConnecting:
    case kStateDisconnecting:
      link_clear(link);
      link->state = kStateIdle;
      break;
    default:
      queue_purge(&link->recv_queue);
      link->recv_count = 0;
      link->lflags |= kLinkDisconnect;
      break;
  }
}

void link_send_disc(LinkBlock* link) {
  tx_v2 = link->version;
  send_command(link, kCtrlDISC);
}

void link_disconnect_now(LinkBlock* link) {
  link_reset_sequence(link);
  link_send_disc(link);
  link->state = kStateDisconnecting;
}

void sabme_refused(LinkBlock* link) {
  link->modulus = kModulo8;
  link->maxframe = port_link_params[link->port % kPortCount].maxframe;
  link->retries = 0;
  tx_v2 = link->version;
  send_command(link, kCtrlSABM);
}

void resend_one(LinkBlock* link, int ns) {
  const int index = seq_distance(link, link->va, ns);
  if (index >= seq_outstanding(link)) return;
  Message* data = queue_first(&link->send_queue);
  for (int i = 0; i < index && data; ++i) data = queue_next(&link->send_queue, data);
  if (!data) return;
  link_load_reply(link);
  tx_cmd = kSsidCommand;
  tx_pf = 0;
  tx_i_control(link, ns, link->vr);
  link->nr_sent = link->vr;
  Message* frame = frame_build(link, kTxLastI);
  if (frame) {
    append_i_field(link, frame, data, false);
    ++port_counters[frame->port % kPortCount].i_sent;
  }
  frame_send(frame);
  cancel_pending_s(link);
}
