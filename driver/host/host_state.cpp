#include "driver/host/host_state.h"

std::uint8_t line_buffer[kLineSize];
std::uint16_t line_length;
std::uint8_t* line_cursor = line_buffer;
std::uint8_t frame_state;
std::uint8_t frame_channel;
std::uint8_t frame_code;
std::uint8_t frame_remaining;
std::uint16_t hidden_length;

std::uint8_t current_channel;
std::uint8_t host_mode;
std::uint8_t escape_char = 0x1B;
bool drsi_messages;
bool drsi_emulation;

HostRing host_in_ring;
HostRing host_out_ring;

Queue* status_queue;
Queue* monitor_display_queue;
Queue* host_queues;
Message* pending_monitor_info;
int host_channel_count;

HostParams host_params;

Queue* host_queue(int channel) {
  return &host_queues[channel - 1];
}

LinkBlock* channel_link(int channel) {
  if (channel < 1 || channel > host_channel_count) return nullptr;
  return link_for_channel(channel);
}

bool channel_connected(int channel) {
  const LinkBlock* link = channel_link(channel);
  return link != nullptr && link->state != 0;
}

void select_link(int channel) {
  if (channel != 0) current_link = channel_link(channel);
}

void reset_idle_links() {
  for (int c = 1; c <= host_channel_count; ++c) {
    LinkBlock* link = channel_link(c);
    if (link != nullptr && link->state == 0) link_reset_defaults(link);
  }
}

bool host_alloc(int channel_count) {
  status_queue = queue_new();
  monitor_display_queue = queue_new();
  host_queues = static_cast<Queue*>(arena_take(sizeof(Queue) * channel_count));
  if (status_queue == nullptr || monitor_display_queue == nullptr || host_queues == nullptr) {
    return false;
  }
  host_channel_count = channel_count;
  return true;
}

void host_reset() {
  queue_init(status_queue);
  queue_init(monitor_display_queue);
  for (int c = 1; c <= host_channel_count; ++c) queue_init(host_queue(c));
  pending_monitor_info = nullptr;
  current_channel = 0;
  frame_state = 0;
  host_mode = 0;
  hidden_length = 0;
  line_length = 0;
  line_cursor = line_buffer;
  host_in_ring.write = host_in_ring.read = 0;
  host_out_ring.write = host_out_ring.read = 0;
}
