// The commands that handle callsigns and connections: C, D, I, S, @L and @PO.
#include <cstring>

#include "driver/host/callsigns.h"
#include "driver/host/command_parse.h"
#include "driver/host/commands.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"
#include "driver/link/link_events.h"
#include "driver/link/link_machine.h"

namespace {

constexpr const char* kInvalidCallsign = "INVALID CALLSIGN";

int ssid_of(const std::uint8_t* address) {
  return (address[6] >> 1) & 0x0F;
}

void already_connected(const char* what) {
  begin_reply(kReplyError);
  put_text(what);
  put_text(" ALREADY CONNECTED");
  end_error_reply();
}

// Walks the active links for one towards the same station on the same port. Returns false
// (after the error reply) when no source SSID is left, or when this channel is busy with
// another station; `source` may come back with a higher SSID.
bool duplicate_check(LinkBlock* own, const std::uint8_t* dest, int port, std::uint8_t* source) {
  for (int c = 1; c <= host_channel_count; ++c) {
    LinkBlock* link = channel_link(c);
    if (link == nullptr || link->state == 0) continue;
    if (call_equal(link->partner_call, dest) == 1 && link->port == port) {
      if (link == own) continue;
      if (call_equal(link->own_call[0] != 0 ? link->own_call : station_call, source) == 1) {
        const int ssid = ssid_of(source) + 1;
        if (ssid > 15) {
          already_connected("STATION");
          return false;
        }
        source[6] = static_cast<std::uint8_t>((source[6] & ~0x1E) | (ssid << 1));
        c = 0;  // start again from channel 1
      }
    } else if (link == own) {
      already_connected("CHANNEL");
      return false;
    }
  }
  return true;
}

}  // namespace

void show_connection() {
  if (current_channel == 0) {
    begin_reply(kReplyText);
    put_port_prefix(host_params.unproto_port);
    put_callsign(host_params.unproto_dest);
    put_path(host_params.unproto_path, false);
    end_reply();
    return;
  }
  const LinkBlock* link = channel_link(current_channel);
  if (link == nullptr || link->state == 0) {
    reply_text("CHANNEL NOT CONNECTED");
    return;
  }
  begin_reply(kReplyText);
  put_port_prefix(link->port);
  put_callsign(link->partner_call);
  put_path(link->path, false);
  end_reply();
}

void connect_command() {
  if (!line_left()) {
    show_connection();
    return;
  }
  int port = parse_port_prefix();
  if (current_channel == 0 && port != kNoPort && !line_left()) {
    host_params.unproto_port = static_cast<std::uint8_t>(port);
    reply_ok();
    return;
  }
  std::uint8_t dest[kAddressSize];
  const int check = (current_channel != 0 && callsign_check == 1) ? 1 : 0;
  if (parse_callsign(check, dest) != 1) {
    error_reply(kInvalidCallsign);
    return;
  }
  std::uint8_t list[kPathSize];
  if (parse_path(callsign_check == 1 ? 1 : 0, list) == -1) {
    error_reply(kInvalidCallsign);
    return;
  }
  LinkBlock* link = channel_link(current_channel);
  if (port == kNoPort && link != nullptr) {
    if (link->state != 0) {
      port = link->port;
    } else if (link->accept_port < kPortCount) {
      port = link->accept_port;
    }
  }
  if (port == kNoPort) {
    port = port_for_callsign(host_params.unproto_port, list[0] != 0 ? list : dest);
  }
  if (link == nullptr) {
    std::memcpy(host_params.unproto_dest, dest, kAddressSize);
    std::memcpy(host_params.unproto_path, list, sizeof list);
    host_params.unproto_port = static_cast<std::uint8_t>(port);
    reply_ok();
    return;
  }
  if (station_call[0] == ' ') {
    error_reply("NO SOURCE CALLSIGN");
    return;
  }
  std::uint8_t source[kAddressSize];
  std::memcpy(source, link->own_call[0] != 0 ? link->own_call : station_call, kAddressSize);
  if (!duplicate_check(link, dest, port, source)) return;
  address_store(link->own_call, source);
  address_store(link->partner_call, dest);
  path_store(link->path, list, path_length(list), false);
  link->port = static_cast<std::uint8_t>(port);
  link->maxframe = port_link_params[port].maxframe;
  link_connect(link);
  reply_ok();
}

void disconnect_command() {
  LinkBlock* link = channel_link(current_channel);
  if (link == nullptr) {
    error_with_char("INVALID COMMAND: ", 'D');
    return;
  }
  if (link->state == 0) {
    link_reset_defaults(link);
    reply_text("CHANNEL NOT CONNECTED");
    return;
  }
  if ((link->lflags & kLinkDisconnect) != 0) {
    link_disconnect_now(link);
  } else if (link->state == 1) {
    report_link_event(link, kEventDisconnected);
    link_send_disc(link);
    link_disconnect(link);
  } else if (link->state == 3) {
    report_link_event(link, kEventDisconnected);
    link_disconnect(link);
  } else {
    link_disconnect(link);
  }
  reply_ok();
}

void own_call_command() {
  LinkBlock* link = channel_link(current_channel);
  if (!line_left()) {
    begin_reply(kReplyText);
    put_callsign(link != nullptr && link->own_call[0] != 0 ? link->own_call : station_call);
    end_reply();
    return;
  }
  const int check = callsign_check == 1 ? 1 : 0;
  if (link == nullptr) {
    if (parse_callsign(check, station_call) != 1) {
      error_reply(kInvalidCallsign);
      return;
    }
    reset_idle_links();
    reply_ok();
    return;
  }
  if (link->state != 0) {
    error_reply("NOT WHILE CONNECTED");
    return;
  }
  if (parse_callsign(check, link->own_call) != 1) {
    error_reply(kInvalidCallsign);
    return;
  }
  if (station_call[0] == ' ') {
    std::memcpy(station_call, link->own_call, kAddressSize);
    reset_idle_links();
  }
  reply_ok();
}

void select_command() {
  if (host_mode != 0) {
    error_with_char("INVALID COMMAND: ", 'S');
    return;
  }
  if (!line_left()) {
    reply_number(current_channel);
    return;
  }
  const std::uint16_t n = parse_number();
  if (n > host_channel_count) {
    error_with_number("INVALID VALUE: ", n);
    return;
  }
  current_channel = static_cast<std::uint8_t>(n);
  select_link(n);
  show_connection();
}

void call_port_command() {
  CallPort* table = host_params.call_ports;
  if (!line_left()) {
    if (table[0].address[0] == 0) {
      reply_ok();
      return;
    }
    begin_reply(kReplyText);
    for (int i = 0; i < kMaxPortTable && table[i].address[0] != 0; ++i) {
      if (i != 0) put_byte(' ');
      put_decimal(table[i].port);
      put_byte(' ');
      put_callsign(table[i].address);
    }
    end_reply();
    return;
  }
  if (peek_char() == '-') {
    table[0].address[0] = 0;
    reply_ok();
    return;
  }
  const int check = callsign_check == 1 ? 1 : 0;
  int count = 0;
  for (;;) {
    const int port = command_port();
    std::uint8_t address[kAddressSize];
    const int result = parse_callsign(check, address);
    if (result == 1 && count == kMaxPortTable) {
      error_reply("INVALID PARAMETER");
      break;
    }
    if (result == 1) {
      address_store(table[count].address, address);
      table[count].port = static_cast<std::uint8_t>(port);
      ++count;
      continue;
    }
    if (result == 0) {
      reply_ok();
    } else {
      error_reply(kInvalidCallsign);
    }
    break;
  }
  table[count].address[0] = 0;
}

void port_preset_command() {
  if (skip_blanks() == 0) {
    begin_reply(kReplyText);
    for (int c = 1; c <= host_channel_count; ++c) {
      const std::uint8_t preset = channel_link(c)->accept_port;
      if (preset < kPortCount) {
        put_byte(static_cast<std::uint8_t>('0' + preset));
      } else {
        put_byte(preset == kAcceptNone ? '-' : '*');
      }
    }
    end_reply();
    return;
  }
  for (int c = 1; c <= host_channel_count && line_left(); ++c) {
    const std::uint8_t ch = take_char();
    std::uint8_t preset;
    if (ch >= '0' && ch <= '7') {
      preset = static_cast<std::uint8_t>(ch - '0');
    } else if (ch == '*') {
      preset = kAcceptAnyPort;
    } else if (ch == '-') {
      preset = kAcceptNone;
    } else if (ch == ' ') {
      break;
    } else {
      error_reply("INVALID PARAMETER");
      return;
    }
    channel_link(c)->accept_port = preset;
  }
  reply_ok();
}
