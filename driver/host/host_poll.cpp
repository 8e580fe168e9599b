// What the host takes from the driver: the G poll, the delivery of received data onto the
// host queues and the check whether anything waits.
#include "driver/host/command_parse.h"
#include "driver/host/commands.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/host/monitor.h"
#include "driver/link/link_events.h"

namespace {

enum PollMode { kDataOnly = 0, kStatusOnly = 1, kAnything = 2 };

// A code 6 or 7 body holds at most 256 bytes; what is left stays for the next poll.
void put_counted_bytes(Message* m) {
  std::uint16_t count = static_cast<std::uint16_t>(m->length - m->position);
  if (count > 256) count = 256;
  put_byte(static_cast<std::uint8_t>(count - 1));
  for (std::uint16_t i = 0; i < count; ++i) put_byte(message_get(m));
}

void put_link_message(Message* m, std::uint8_t channel) {
  message_rewind(m);
  put_byte(channel);
  put_byte(kReplyLinkStatus);
  put_message_text(m);
  put_byte(0);
}

void poll_monitor_channel(int mode) {
  if (pending_monitor_info != nullptr && mode != kStatusOnly) {
    put_byte(0);
    put_byte(kReplyMonitorInfo);
    put_counted_bytes(pending_monitor_info);
    if (!message_remaining(pending_monitor_info)) {
      message_free(pending_monitor_info);
      pending_monitor_info = nullptr;
    }
    return;
  }
  if (mode != kDataOnly && !queue_empty(status_queue)) {
    auto* m = static_cast<Message*>(queue_unlink(queue_first(status_queue)));
    put_link_message(m, 0);
    message_free(m);
    return;
  }
  if (mode == kStatusOnly) {
    reply_ok();
    return;
  }
  for (;;) {
    Message* first = queue_first(monitor_display_queue);
    if (first == nullptr) {
      reply_ok();
      return;
    }
    auto* m = static_cast<Message*>(queue_unlink(first));
    if (monitor_accepts(m) != 1) {
      message_free(m);
      continue;
    }
    const bool info_follows = monitor_frame_has_info(m);
    put_byte(0);
    put_byte(info_follows ? kReplyMonitorHeaderInfo : kReplyMonitorHeader);
    put_monitor_header();
    put_byte(0);
    if (info_follows && message_remaining(m)) {
      pending_monitor_info = m;
    } else {
      message_free(m);
    }
    return;
  }
}

bool fits_mode(const Message* m, int mode) {
  if (mode == kDataOnly) return m->kind == kKindData;
  if (mode == kStatusOnly) return m->kind != kKindData;
  return true;
}

void poll_link_channel(int channel, int mode) {
  Queue* q = host_queue(channel);
  for (;;) {
    Message* m = queue_first(q);
    while (m != nullptr && !fits_mode(m, mode)) m = queue_next(q, m);
    if (m == nullptr) {
      reply_ok();
      return;
    }
    if (m->kind != kKindData) {
      queue_unlink(m);
      put_link_message(m, static_cast<std::uint8_t>(channel));
      message_free(m);
      return;
    }
    if (!message_remaining(m)) {
      queue_unlink(m);
      message_free(m);
      continue;
    }
    put_byte(static_cast<std::uint8_t>(channel));
    put_byte(kReplyData);
    put_counted_bytes(m);
    if (!message_remaining(m)) {
      queue_unlink(m);
      message_free(m);
    }
    return;
  }
}

}  // namespace

void poll_command() {
  if (host_mode == 0) {
    error_with_char("INVALID COMMAND: ", 'G');
    return;
  }
  int mode = kAnything;
  if (skip_blanks() != 0) {
    const std::uint16_t n = parse_number();
    if (n > 1) {
      error_with_number("INVALID VALUE: ", n);
      return;
    }
    mode = n;
  }
  if (current_channel == 0) {
    poll_monitor_channel(mode);
  } else {
    poll_link_channel(current_channel, mode);
  }
}

void deliver_to_host(Message* m) {
  LinkBlock* link = link_from_ref(m->link);
  if (host_mode == 0 && host_params.connect_mode == 2 && link != nullptr &&
      m->length - m->position >= 3) {
    const Ref saved_cursor = m->cursor;
    const std::uint16_t saved_position = m->position;
    const std::uint8_t a = message_get(m);
    const std::uint8_t b = message_get(m);
    const std::uint8_t c = message_get(m);
    m->cursor = saved_cursor;
    m->position = saved_position;
    if (a == '/' && b == '/' && (c == 'Q' || c == 'q')) link->lflags |= kLinkDisconnect;
  }
  m->kind = kKindData;
  queue_unlink(m);
  const int channel = link != nullptr ? channel_of(link) : 0;
  if (channel < 1 || channel > host_channel_count) {
    message_free(m);
    return;
  }
  queue_append(host_queue(channel), m);
}

int has_pending_output() {
  if (!queue_empty(status_queue)) return 1;
  for (int c = 1; c <= host_channel_count; ++c) {
    if (!queue_empty(host_queue(c))) return 1;
  }
  return 0;
}
