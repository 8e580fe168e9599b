// The M command: which frames the monitor shows, and the list of calls it shows or hides.
#include <cstring>

#include "driver/host/callsigns.h"
#include "driver/host/command_parse.h"
#include "driver/host/commands.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"

namespace {

constexpr std::uint8_t kFlagI = 1;
constexpr std::uint8_t kFlagU = 2;
constexpr std::uint8_t kFlagS = 4;
constexpr std::uint8_t kFlagConnected = 8;

void show_monitor_settings() {
  const std::uint8_t flags = host_params.monitor_flags;
  begin_reply(kReplyText);
  if ((flags & (kFlagI | kFlagU | kFlagS)) == 0) {
    put_byte('N');
  } else {
    if ((flags & kFlagI) != 0) put_byte('I');
    if ((flags & kFlagU) != 0) put_byte('U');
    if ((flags & kFlagS) != 0) put_byte('S');
    if ((flags & kFlagConnected) != 0) put_byte('C');
  }
  const std::uint8_t mode = host_params.monitor_list_mode;
  if (mode == 1 || mode == 2) {
    put_byte(' ');
    put_byte(mode == 1 ? '+' : '-');
    const std::uint8_t* list = host_params.monitor_list;
    for (int i = 0; i < kMaxDigipeaters && list[i * kAddressSize] != 0; ++i) {
      put_byte(' ');
      put_callsign(list + i * kAddressSize);
    }
  }
  end_reply();
}

}  // namespace

void monitor_command() {
  if (!line_left()) {
    show_monitor_settings();
    return;
  }
  std::uint8_t flags = 0;
  bool any_letter = false;
  bool none = false;
  bool error = false;
  while (line_left() && !error) {
    const std::uint8_t c = upper_case(take_char());
    switch (c) {
      case ' ':
      case ',':
        break;
      case 'N':
        if (any_letter && !none) error = true;
        any_letter = none = true;
        break;
      case 'I':
      case 'U':
      case 'S':
      case 'C':
        if (none) {
          error = true;
          break;
        }
        any_letter = true;
        flags |= c == 'I' ? kFlagI : c == 'U' ? kFlagU : c == 'S' ? kFlagS : kFlagConnected;
        break;
      case '+':
      case '-': {
        std::uint8_t list[kPathSize];
        const int result = parse_path(0, list);
        if (result == 1) {
          std::memcpy(host_params.monitor_list, list, sizeof list);
          host_params.monitor_list_mode = c == '+' ? 1 : 2;
        } else if (result == 0) {
          host_params.monitor_list_mode = 0;
        }
        break;
      }
      default:
        error = true;
    }
  }
  if (error) {
    error_reply("INVALID PARAMETER");
    return;
  }
  if (any_letter) host_params.monitor_flags = none ? 0 : flags;
  reply_ok();
}
