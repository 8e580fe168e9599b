// Link events turned into texts for the host, and the connect text sent to a station that
// connects to the driver.
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"
#include "driver/link/link_events.h"
#include "driver/link/sequence.h"

namespace {

constexpr const char* kEventTexts[] = {
    "",
    "CONNECTED to",
    "DISCONNECTED fm",
    "BUSY fm",
    "LINK FAILURE with",
    "LINK RESET fm",
    "LINK RESET to",
    "FRAME REJECT fm",
    "FRAME REJECT to",
};

void send_connect_text(LinkBlock* link) {
  Message* m = buffer_get();
  if (m == nullptr) return;
  m->kind = kKindData;
  m->flags = kPidNoLayer3;
  m->link = link_ref(link);
  m->port = link->port;
  for (int i = 0; i < host_params.connect_text_length; ++i) {
    message_put(m, host_params.connect_text[i]);
  }
  message_put(m, '\r');
  message_rewind(m);
  queue_append(&link->send_queue, m);
  ++link->send_count;
}

void link_message(int event, LinkBlock* link) {
  const int channel = channel_of(link);
  if (channel < 1 || channel > host_channel_count) return;
  Message* m = buffer_get();
  if (m == nullptr) return;
  m->link = link_ref(link);
  m->port = link->port;
  set_text_target(m);
  put_byte('(');
  put_decimal(static_cast<std::uint16_t>(channel));
  put_text(") ");
  put_text(kEventTexts[event]);
  put_byte(' ');
  put_port_prefix(link->port);
  put_callsign(link->partner_call);
  put_path(link->path, false);
  if (event == kEventFrameRejectFm || event == kEventFrameRejectTo) {
    put_text(" (");
    for (int i = 0; i < frmr_info_length(link); ++i) put_hex_byte(link->frmr_info[i]);
    put_byte(')');
  }
  set_text_target(nullptr);
  m->kind = static_cast<std::uint8_t>(event);
  message_rewind(m);
  if (host_mode != 0 || host_params.connect_mode != 0) {
    queue_append(host_queue(channel), m);
  } else {
    queue_append(status_queue, m);
  }
}

void connect_request() {
  Message* m = buffer_get();
  if (m == nullptr) return;
  m->link = kNoRef;
  m->port = tx_port;
  set_text_target(m);
  if (drsi_messages && !drsi_emulation) put_port_prefix(tx_port);
  put_text("CONNECT REQUEST fm ");
  if (drsi_messages && drsi_emulation) put_port_prefix(tx_port);
  put_callsign(tx_dest);
  put_path(tx_path, false);
  set_text_target(nullptr);
  m->kind = kKindConnectRequest;
  message_rewind(m);
  queue_append(status_queue, m);
}

}  // namespace

void report_link_event(LinkBlock* link, int event) {
  if (event == kEventConnectRequest) {
    connect_request();
    return;
  }
  if (event < 1 || event > 8 || link == nullptr) return;
  if (event == kEventConnected && host_params.connect_mode != 0 &&
      host_params.connect_text_length != 0 && link->state == 0) {
    send_connect_text(link);
  }
  link_message(event, link);
}
