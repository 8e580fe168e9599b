// The L command: what waits for the host and how far each link's sending has got.
#include "driver/host/command_parse.h"
#include "driver/host/commands.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/link/sequence.h"

namespace {

enum class Select { kAll, kData, kLinkMessages };

std::uint16_t count_messages(const Queue* q, Select select) {
  std::uint16_t count = 0;
  for (const Message* m = queue_first(q); m != nullptr; m = queue_next(q, m)) {
    const bool data = m->kind == kKindData;
    if (select == Select::kAll || (select == Select::kData) == data) ++count;
  }
  return count;
}

std::uint16_t unacknowledged(const LinkBlock* link) {
  return static_cast<std::uint16_t>(seq_outstanding(link));
}

void status_block(int channel) {
  put_byte(channel == current_channel ? '+' : ' ');
  put_byte('(');
  put_decimal(static_cast<std::uint16_t>(channel));
  put_text(") ");
  const LinkBlock* link = channel_link(channel);
  const bool active = link != nullptr && link->state != 0;
  if (channel == 0) {
    put_port_prefix(host_params.unproto_port);
    put_callsign(host_params.unproto_dest);
    put_path(host_params.unproto_path, false);
  } else if (active) {
    put_port_prefix(link->port);
    put_callsign(link->partner_call);
    put_path(link->path, false);
  }
  const std::uint16_t received =
      count_messages(channel == 0 ? monitor_display_queue : host_queue(channel), Select::kAll);
  if (received != 0 || active) {
    put_text("\r\n      receive ");
    put_decimal(received);
  }
  if (active) {
    const std::uint16_t unacked = unacknowledged(link);
    put_text("   send ");
    put_decimal(static_cast<std::uint16_t>(link->send_count - unacked));
    put_text("   unacked ");
    put_decimal(unacked);
    if (unacked != 0 || link->state < 4 || link->t1 != 0) {
      put_text("   retries ");
      put_decimal(link->retries);
    }
  }
  put_text("\r\n");
}

void host_mode_status() {
  if (current_channel == 0) {
    const std::uint16_t values[] = {
        count_messages(status_queue, Select::kAll),
        count_messages(monitor_display_queue, Select::kAll),
    };
    reply_numbers(values);
    return;
  }
  const LinkBlock* link = channel_link(current_channel);
  const Queue* q = host_queue(current_channel);
  const std::uint16_t unacked = unacknowledged(link);
  std::uint16_t tries = 0;
  if (link->state != 0) tries = static_cast<std::uint16_t>(link->retries + (link->t1 != 0));
  const std::uint16_t values[] = {
      count_messages(q, Select::kLinkMessages),
      count_messages(q, Select::kData),
      static_cast<std::uint16_t>(link->send_count - unacked),
      unacked,
      tries,
      link->state,
  };
  reply_numbers(values);
}

}  // namespace

void link_status_command() {
  if (host_mode != 0) {
    host_mode_status();
    return;
  }
  if (!line_left()) {
    for (int c = 0; c <= host_channel_count; ++c) status_block(c);
    return;
  }
  const std::uint16_t n = parse_number();
  if (n > host_channel_count) {
    error_with_number("INVALID VALUE: ", n);
    return;
  }
  status_block(n);
}
