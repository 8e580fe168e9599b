#include "driver/link/link_service.h"

#include "driver/buffers/buffer_upcalls.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_events.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_receive.h"
#include "driver/link/sequence.h"
#include "driver/link/state_table.h"
#include "driver/ports/air_time.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "platform/irq.h"

DamaPort dama_ports[kPortCount];

namespace {

constexpr std::uint16_t kBusyBelow = 80;    // own receiver busy below this many free Buffers
constexpr std::uint16_t kReadyAbove = 112;  // and ready again above this many
constexpr std::uint16_t kTicksPerSecond = 100;

std::uint16_t last_time_seen;
std::uint16_t second_ticks;

bool may_send_new(int state) {
  return state == kStateConnected || state == kStateRejSent || state == kStateOwnBusy ||
         state == kStateRejOwnBusy;
}

bool partner_is_dama_master(const LinkBlock* link) {
  return !(link->partner_call[kAddressSize - 1] & kSsidDamaBit);
}

int link_port(const LinkBlock* link) {
  return link->port < kPortCount ? link->port : 0;
}

void start_waiting_frames(int port) {
  IrqGuard guard;
  start_transmit(port);
}

// New I frames. A modulo-8 link sends a burst once everything before it is acknowledged; a
// modulo-128 link keeps its window full: whatever an acknowledgement leaves room for goes out
// once the partner's key-up is over (the TNC could not send before anyway), so that frames the
// partner asks for with several SREJs of one key-up go out ahead of new ones.
void send_step() {
  for (int i = 0; i < link_count; ++i) {
    LinkBlock* link = &link_table[i];
    if (!may_send_new(link->state)) {
      link->checkpoint = 0;  // timer recovery polls by itself
      continue;
    }
    int n = link->maxframe;
    bool poll = false;
    if (link->modulus == kModulo128) {
      if (link->partner_keyed) continue;
      // After frames sent again, the last frame of this station's key-up asks the partner for
      // its state (P): a resent frame lost once more is asked for at once, not after T1.
      poll = link->checkpoint != 0;
      link->checkpoint = 0;
      const int outstanding = seq_outstanding(link);
      if (outstanding >= n || outstanding >= link->send_count) {
        if (poll) {
          current_link = link;
          tx_v2 = link->version;
          poll_rr(link);
        }
        continue;
      }
      n -= outstanding;
    } else if (link->vs != link->va) {
      continue;
    }
    current_link = link;
    tx_v2 = link->version;
    send_burst(link, n, poll);
    link->lflags |= kLinkDamaSent;
  }
}

// T1 of the link has run out (DAMA permitting).
void t1_ran_out(LinkBlock* link) {
  link->t1 = 0;
  link->rtt = 0;
  start_t3(link);
  ++link->retries;
  if (link->max_retries != 0 && link->retries >= link->max_retries) {
    link->retries = 0;
    link_send_disc(link);
    report_link_event(link, kEventLinkFailure);
    link_clear(link);
    link->state = kStateIdle;
    return;
  }
  t1_expired(link);
}

void send_pending_s(LinkBlock* link) {
  link_load_reply(link);
  tx_cmd = 0;
  tx_pf = 0;
  std::uint8_t kind = (link->lflags & kLinkOwnBusy) ? kCtrlRNR : link->pending_s;
  tx_s_control(link, kind, link->vr);
  link->nr_sent = link->vr;
  frame_send(frame_build(link, kTxResponse));
  link->pending_s = 0;
}

}  // namespace

void link_service_reset() {
  last_time_seen = 0;
  second_ticks = 0;
  for (DamaPort& d : dama_ports) d = DamaPort{};
}

bool port_in_dama(int port) {
  return port >= 0 && port < kPortCount && dama_ports[port].dama;
}

// A frame heard on the port: the DAMA master has not polled this station since.
void port_frame_received(int port) {
  if (port >= 0 && port < kPortCount) dama_ports[port].polled = 0;
}

void start_t1(LinkBlock* link) {
  link->t1 = static_cast<std::uint16_t>(link->srt * link_params.t1_multiplier);
  link->rtt = 1;
  link->t3 = 0;
  // A KISS TNC has what it was handed on the air only later: T1 and the round-trip measurement
  // start from there, or from the TNC's confirmation of the port's last frame.
  link->air_wait = port_air_wait(link->port);
  link->air_frame = port_air_frame(link->port);
}

void ack_step(LinkBlock* link) {
  std::uint16_t low = link->srt_init / 50;
  std::uint16_t high = static_cast<std::uint16_t>(link->srt_init * 10);
  if (low < link->rtt && link->rtt < high) {
    std::uint16_t weight = link->rtt > link->srt ? link_params.rtt_up : link_params.rtt_down;
    std::uint16_t sum = static_cast<std::uint16_t>(link->srt * weight + link->rtt);
    link->srt = static_cast<std::uint16_t>(sum / (weight + 1));
  }
  link->rtt = 0;
  link->t1 = 0;
  link->air_wait = 0;
  link->retries = 0;
  if (link->version == 1) link->t3 = link_params.t3;
}

void schedule_s(LinkBlock* link, std::uint8_t kind) {
  int port = link_port(link);
  link->pending_s = kind;
  link->t2 = (port_in_dama(port) && partner_is_dama_master(link)) ? port_link_params[port].t4
                                                                  : port_link_params[port].t2;
}

void start_t3(LinkBlock* link) {
  if (link->version == 1) link->t3 = link_params.t3;
}

void stop_t3(LinkBlock* link) {
  link->t3 = 0;
}

void dama_refresh(int port) {
  if (port < 0 || port >= kPortCount) return;
  DamaPort& d = dama_ports[port];
  if (!d.dama) {
    port_table[port].persistence_setting = port_table[port].persistence;
    port_table[port].persistence = 255;
    kiss_parameter(port, 2, 255);
  }
  d.dama = 1;
  d.polled = 1;
  port_link_params[port].dama_timeout = port_link_params[port].dama_setting;
}

void dama_leave(int port) {
  DamaPort& d = dama_ports[port];
  d.dama = 0;
  port_table[port].persistence = port_table[port].persistence_setting;
  kiss_parameter(port, 2, port_table[port].persistence);
  if (d.frames_waiting) {
    start_waiting_frames(port);
    d.frames_waiting = 0;
  }
}

void link_upkeep() {
  for (int i = 0; i < link_count; ++i) {
    LinkBlock* link = &link_table[i];
    if (link->state == kStateIdle) continue;
    current_link = link;
    tx_v2 = link->version;
    if ((link->lflags & kLinkDisconnect) && link->send_count == 0) {
      link_disconnect_now(link);
      continue;
    }
    deliver_received(link);
    if (!(link->lflags & kLinkOwnBusy) && buffer_pool.free_count < kBusyBelow) {
      link->lflags |= kLinkOwnBusy;
      dispatch(link, kEvOwnBusy);
    } else if ((link->lflags & kLinkOwnBusy) && buffer_pool.free_count > kReadyAbove) {
      link->lflags &= static_cast<std::uint8_t>(~kLinkOwnBusy);
      dispatch(link, kEvOwnReady);
    }
  }
  queue_purge(discard_queue);
  for (int port = 0; port < kPortCount; ++port) {
    if (dama_ports[port].dama && port_link_params[port].dama_timeout == 0) dama_leave(port);
  }
}

void link_timers(std::uint16_t elapsed) {
  for (int i = 0; i < link_count; ++i) {
    LinkBlock* link = &link_table[i];
    if (link->state == kStateIdle) continue;
    current_link = link;
    tx_v2 = link->version;
    int port = link_port(link);
    std::uint16_t on_air = elapsed;  // what T1 and the round trip count
    if (port_air_unconfirmed(link->port, link->air_frame)) {
      on_air = 0;  // the TNC has not yet confirmed sending the link's last frame
    } else if (link->air_wait) {
      const std::uint16_t waited = link->air_wait < elapsed ? link->air_wait : elapsed;
      link->air_wait = static_cast<std::uint16_t>(link->air_wait - waited);
      on_air = static_cast<std::uint16_t>(elapsed - waited);
    }
    if (link->t1) {
      if (link->t1 > on_air) {
        link->t1 = static_cast<std::uint16_t>(link->t1 - on_air);
      } else if (!(port_in_dama(port) &&
                   (!dama_ports[port].polled || (link->lflags & kLinkDamaSent)))) {
        // Under a DAMA master T1 waits until the master has polled after our frames went out.
        t1_ran_out(link);
      }
    }
    if (link->rtt) link->rtt = static_cast<std::uint16_t>(link->rtt + on_air);
    if (link->partner_keyed) {
      link->partner_keyed = link->partner_keyed > elapsed
                                ? static_cast<std::uint16_t>(link->partner_keyed - elapsed)
                                : 0;
      if (link->partner_keyed == 0) {
        for (std::uint8_t b : link->resent_now) link->checkpoint |= b != 0 ? 1 : 0;
      }
    }
    if (link->t2)
      link->t2 = link->t2 > elapsed ? static_cast<std::uint16_t>(link->t2 - elapsed) : 0;
    if (link->t2 == 0 && link->pending_s && !channel_busy(port) &&
        (!port_in_dama(port) || dama_ports[port].polled)) {
      send_pending_s(link);
    }
    if (link->t3) {
      if (link->t3 <= elapsed) {
        link->t3 = 0;
        dispatch(link, kEvT3);
      } else {
        link->t3 = static_cast<std::uint16_t>(link->t3 - elapsed);
      }
    }
  }
  bool started = false;
  for (int port = 0; port < kPortCount; ++port) {
    DamaPort& d = dama_ports[port];
    if (d.dama && d.polled && d.frames_waiting) {
      start_waiting_frames(port);
      d.polled = 0;
      d.frames_waiting = 0;
      started = true;
    }
  }
  if (started) {
    for (int i = 0; i < link_count; ++i) {
      if (link_table[i].t1) link_table[i].lflags &= static_cast<std::uint8_t>(~kLinkDamaSent);
    }
  }
}

void l2_service() {
  // The pass selects the links it works on; the host finds its own selection afterwards.
  LinkSelectionGuard host_selection;
  l2_receive();
  send_step();
  link_upkeep();
  std::uint16_t elapsed;
  {
    IrqGuard guard;
    elapsed = static_cast<std::uint16_t>(time_base - last_time_seen);
    last_time_seen = time_base;
  }
  if (elapsed != 0) {
    link_timers(elapsed);
    second_ticks = static_cast<std::uint16_t>(second_ticks + elapsed);
    if (second_ticks >= kTicksPerSecond) {
      second_ticks = static_cast<std::uint16_t>(second_ticks - kTicksPerSecond);
      for (PortLinkParams& p : port_link_params) {
        if (p.dama_timeout) --p.dama_timeout;
      }
    }
  }
}
