// The host service: host-mode frames in, terminal-mode keys in, and in terminal mode the
// display of everything waiting while the user is not typing.
#include "driver/host/commands.h"
#include "driver/host/host_data.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/host/monitor.h"

namespace {

constexpr std::uint8_t kAllChannels = 255;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kReturn = 0x0D;
constexpr std::uint8_t kControlR = 0x12;
constexpr std::uint8_t kControlU = 0x15;
constexpr std::uint8_t kControlX = 0x18;
constexpr std::uint8_t kDelete = 0x7F;

bool in_ring_has_byte() {
  return ring_pending(host_in_ring) != 0;
}

std::uint8_t in_ring_take() {
  const std::uint8_t byte = host_in_ring.data[host_in_ring.read % kRingSize];
  ++host_in_ring.read;
  return byte;
}

// Collects bytes into the frame being received; true once a whole frame is there.
bool assemble_frame() {
  while (in_ring_has_byte()) {
    const std::uint8_t byte = in_ring_take();
    switch (frame_state) {
      case 0:
        frame_channel = byte;
        frame_state = 1;
        break;
      case 1:
        frame_code = byte;
        frame_state = 2;
        break;
      case 2:
        frame_remaining = byte;
        line_cursor = line_buffer;
        line_length = 0;
        frame_state = 3;
        break;
      default:
        *line_cursor++ = byte;
        ++line_length;
        if (frame_remaining != 0) {
          --frame_remaining;
          break;
        }
        frame_state = 0;
        return true;
    }
  }
  return false;
}

void all_channels_poll() {
  host_put(kAllChannels);
  host_put(kReplyText);
  if (pending_monitor_info != nullptr || !queue_empty(monitor_display_queue) ||
      !queue_empty(status_queue)) {
    host_put(1);
  }
  for (int c = 1; c <= host_channel_count; ++c) {
    if (!queue_empty(host_queue(c))) host_put(static_cast<std::uint8_t>(c + 1));
  }
  host_put(0);
}

void host_mode_service() {
  current_channel = 0;
  if (!assemble_frame()) return;
  current_channel = frame_channel;
  if (frame_channel == kAllChannels && frame_code == 1 && line_length != 0 &&
      (line_buffer[0] == 'G' || line_buffer[0] == 'g')) {
    all_channels_poll();
    return;
  }
  if (frame_channel > host_channel_count) {
    error_reply("INVALID CHANNEL NUMBER");
    return;
  }
  select_link(frame_channel);
  line_cursor = line_buffer;
  if (frame_code == 1) {
    run_command();
  } else {
    send_host_data(false);
  }
  // Characters a command ignored must not become the start of a typed line after J HOST 0.
  line_length = 0;
}

// --- Terminal mode ---------------------------------------------------------------------------

void echo(std::uint8_t c) {
  if (host_params.echo == 0) return;
  if (line_length == 0 && c == escape_char) {
    put_text("* ");
  } else if (c < 0x20 && c != kBell) {
    host_put('^');
    host_put(static_cast<std::uint8_t>(c + 0x40));
  } else {
    host_put(c);
  }
}

void erase_one() {
  --line_length;
  --line_cursor;
  if (host_params.echo == 0) return;
  const std::uint8_t c = *line_cursor;
  if (c == kBell) {
    host_put(kBell);
    return;
  }
  put_text("\b \b");
  if (c < 0x20) put_text("\b \b");
}

void hide_or_restore() {
  if (hidden_length == 0) {
    while (line_length != 0) {
      erase_one();
      ++hidden_length;
    }
    return;
  }
  while (hidden_length != 0) {
    echo(*line_cursor);
    ++line_cursor;
    ++line_length;
    --hidden_length;
  }
}

void end_of_line() {
  if (host_params.echo != 0) put_text("\r\n");
  line_cursor = line_buffer;
  if (line_length != 0 && line_buffer[0] == escape_char) {
    ++line_cursor;
    --line_length;
    run_command();
  } else {
    send_host_data(true);
  }
  line_length = 0;
}

void take_key(std::uint8_t c) {
  if (hidden_length != 0 && c != kControlR) {
    host_put(kBell);
    return;
  }
  if (line_length == 0) line_cursor = line_buffer;
  switch (c) {
    case kDelete:
    case kBackspace:
      if (line_length != 0) erase_one();
      break;
    case kReturn:
      end_of_line();
      break;
    case kControlR:
      hide_or_restore();
      break;
    case kControlU:
    case kControlX:
      while (line_length != 0) erase_one();
      break;
    default:
      if (line_length >= kMaxTypedLine) {
        host_put(kBell);
        break;
      }
      echo(c);
      *line_cursor++ = c;
      ++line_length;
  }
}

void show_monitor_frame(Message* m) {
  put_text("\r\n");
  put_monitor_header();
  put_text("\r\n");
  if (message_remaining(m)) {
    put_message_text(m);
    put_text("\r\n");
  }
}

// Writes what waits, one item into an empty output ring, while nothing is typed.
void display_pass() {
  while (out_ring_empty() && !queue_empty(status_queue)) {
    auto* m = static_cast<Message*>(queue_unlink(queue_first(status_queue)));
    put_status_line(m);
    message_free(m);
  }
  while (out_ring_empty() && !queue_empty(monitor_display_queue)) {
    auto* m = static_cast<Message*>(queue_unlink(queue_first(monitor_display_queue)));
    if (monitor_accepts(m) == 1) show_monitor_frame(m);
    message_free(m);
  }
  if (current_channel == 0) return;
  Queue* q = host_queue(current_channel);
  while (out_ring_empty() && !queue_empty(q)) {
    auto* m = static_cast<Message*>(queue_unlink(queue_first(q)));
    if (m->kind == kKindData) {
      put_message_text(m);
    } else {
      put_status_line(m);
    }
    message_free(m);
  }
}

void terminal_service() {
  select_link(current_channel);
  if (line_length == 0) display_pass();
  if (in_ring_has_byte() && out_ring_empty()) take_key(in_ring_take());
}

}  // namespace

void host_service() {
  if (host_mode != 0) {
    host_mode_service();
  } else {
    terminal_service();
  }
}
