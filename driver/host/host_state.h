// The host interface's own state: the line being assembled or parsed, the host-mode frame
// receiver, the channel selection, the output queues and the settings that only the host
// interface reads. Everything here is reset once at start-up (host_reset).
#pragma once

#include <cstdint>

#include "driver/buffers/buffers.h"
#include "driver/host/host_interface.h"
#include "driver/link/link_block.h"
#include "driver/link/link_params.h"

constexpr int kLineSize = 256;
constexpr int kMaxTypedLine = 255;
constexpr int kConnectTextMax = 72;
constexpr int kMaxPortTable = 8;  // @L entries

// Message kinds on the host-side queues.
constexpr std::uint8_t kKindData = 0;
constexpr std::uint8_t kKindConnectRequest = 9;
constexpr std::uint8_t kPidNoLayer3 = 0xF0;

// Host reply codes.
enum ReplyCode : std::uint8_t {
  kReplyOk = 0,
  kReplyText = 1,
  kReplyError = 2,
  kReplyLinkStatus = 3,
  kReplyMonitorHeader = 4,
  kReplyMonitorHeaderInfo = 5,
  kReplyMonitorInfo = 6,
  kReplyData = 7,
};

// --- Line and frame assembly --------------------------------------------------------------------
extern std::uint8_t line_buffer[kLineSize];
extern std::uint16_t line_length;  // characters not yet parsed (while typing: typed)
extern std::uint8_t* line_cursor;  // next byte to store, or next character to parse
extern std::uint8_t frame_state;   // 0 channel, 1 code, 2 length, 3 data bytes
extern std::uint8_t frame_channel;
extern std::uint8_t frame_code;
extern std::uint8_t frame_remaining;  // data bytes still expected after the next one
extern std::uint16_t hidden_length;   // typed characters hidden by control-R

// --- Selection -----------------------------------------------------------------------------------
extern std::uint8_t current_channel;

// --- Output queues -------------------------------------------------------------------------------
extern Queue* status_queue;
extern Queue* monitor_display_queue;
extern Queue* host_queues;  // host_queue of channel c is host_queues[c - 1]
extern Message* pending_monitor_info;
extern int host_channel_count;  // channels with a host queue

Queue* host_queue(int channel);  // 1 to N

// --- Settings read only by the host interface ----------------------------------------------------
struct CallPort {
  std::uint8_t address[kAddressSize];  // first byte 0 ends the table
  std::uint8_t port;
};

struct HostParams {
  std::uint8_t echo;          // E
  std::uint8_t connect_mode;  // U: 0 none, 1 send the text, 2 also "//Q" in terminal mode
  std::uint8_t connect_text[kConnectTextMax];
  std::uint8_t connect_text_length;
  std::uint8_t display_filter;     // @M: 1 passes control characters unchanged
  std::uint8_t monitor_flags;      // M: 1 I, 2 UI, 4 other S and U, 8 also while connected
  std::uint8_t monitor_list_mode;  // 0 off, 1 "+", 2 "-"
  std::uint8_t monitor_list[kPathSize];
  std::uint8_t unproto_dest[kAddressSize];
  std::uint8_t unproto_path[kPathSize];
  std::uint8_t unproto_port;
  CallPort call_ports[kMaxPortTable + 1];  // @L
};
extern HostParams host_params;

// The LinkBlock of a channel, nullptr for channel 0 or a number above N.
LinkBlock* channel_link(int channel);
// True when the channel has a LinkBlock whose state is not idle.
bool channel_connected(int channel);
// Points current_link at the channel's LinkBlock (nullptr for channel 0).
void select_link(int channel);
// Applies link_reset_defaults to every idle LinkBlock.
void reset_idle_links();
