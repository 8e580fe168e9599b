#include "driver/host/host_data.h"

#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"

namespace {

constexpr std::uint16_t kBusyFreeCount = 128;

Message* build_data_message(bool typed_line) {
  Message* m = buffer_get();
  if (m == nullptr) return nullptr;
  m->kind = kKindData;
  m->flags = kPidNoLayer3;
  m->link = kNoRef;
  m->port = 0;
  while (line_length != 0) {
    message_put(m, *line_cursor++);
    --line_length;
  }
  if (typed_line) message_put(m, '\r');
  message_rewind(m);
  return m;
}

void send_unproto(Message* m) {
  if (station_call[0] == ' ') {
    error_reply("NO SOURCE CALLSIGN");
    return;
  }
  send_ui(station_call, host_params.unproto_dest, host_params.unproto_path,
          host_params.unproto_port, m);
  reply_ok();
}

}  // namespace

void send_host_data(bool typed_line) {
  if (buffer_pool.free_count <= kBusyFreeCount) {
    error_reply("TNC BUSY - LINE IGNORED");
    return;
  }
  Message* m = build_data_message(typed_line);
  if (m == nullptr) {
    error_reply("TNC BUSY - LINE IGNORED");
    return;
  }
  LinkBlock* link = current_channel != 0 ? channel_link(current_channel) : nullptr;
  if (link != nullptr && link->state != 0) {
    m->link = link_ref(link);
    m->port = link->port;
    queue_append(&link->send_queue, m);
    ++link->send_count;
    reply_ok();
    return;
  }
  if (current_channel == 0 || typed_line) {
    send_unproto(m);
  } else {
    reply_ok();
  }
  message_free(m);
}
