#include "driver/host/parameters.h"

#include <cstring>

#include "driver/host/command_parse.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/link/link_service.h"
#include "driver/ports/port_table.h"

namespace {

constexpr const char* kInvalidValue = "INVALID VALUE: ";

enum class Scope : std::uint8_t { kGlobal, kPort };

// A parameter of the plain pattern: query answers the value, a number in range sets it.
struct PlainParameter {
  const char* name;
  Scope scope;
  std::uint16_t max;
  std::uint16_t min;
  int kiss_command;  // 0: none
  std::uint16_t (*get)(int port);
  void (*set)(int port, std::uint16_t value);
};

template <typename T>
constexpr T narrow(std::uint16_t v) {
  return static_cast<T>(v);
}

constexpr PlainParameter kPlainParameters[] = {
    {"E", Scope::kGlobal, 1, 0, 0, [](int) -> std::uint16_t { return host_params.echo; },
     [](int, std::uint16_t v) { host_params.echo = narrow<std::uint8_t>(v); }},
    {"R", Scope::kGlobal, 1, 0, 0, [](int) -> std::uint16_t { return link_params.digipeat; },
     [](int, std::uint16_t v) { link_params.digipeat = v; }},
    {"T", Scope::kPort, 127, 0, 1, [](int p) -> std::uint16_t { return port_table[p].txdelay; },
     [](int p, std::uint16_t v) { port_table[p].txdelay = narrow<std::uint8_t>(v); }},
    {"W", Scope::kPort, 127, 0, 3, [](int p) -> std::uint16_t { return port_table[p].slottime; },
     [](int p, std::uint16_t v) { port_table[p].slottime = narrow<std::uint8_t>(v); }},
    {"X", Scope::kPort, 1, 0, 0, [](int p) -> std::uint16_t { return port_table[p].tx_enable; },
     [](int p, std::uint16_t v) { port_table[p].tx_enable = narrow<std::uint8_t>(v); }},
    {"@A1", Scope::kGlobal, 65535, 0, 0, [](int) -> std::uint16_t { return link_params.rtt_up; },
     [](int, std::uint16_t v) { link_params.rtt_up = v; }},
    {"@A2", Scope::kGlobal, 65535, 0, 0, [](int) -> std::uint16_t { return link_params.rtt_down; },
     [](int, std::uint16_t v) { link_params.rtt_down = v; }},
    {"@A3", Scope::kGlobal, 16, 2, 0,
     [](int) -> std::uint16_t { return link_params.t1_multiplier; },
     [](int, std::uint16_t v) { link_params.t1_multiplier = v; }},
    {"@C", Scope::kPort, 63, 0, 0, [](int p) -> std::uint16_t { return port_table[p].dcd_setting; },
     [](int p, std::uint16_t v) { port_table[p].dcd_setting = narrow<std::uint8_t>(v); }},
    {"@D", Scope::kPort, 1, 0, 5, [](int p) -> std::uint16_t { return port_table[p].full_duplex; },
     [](int p, std::uint16_t v) { port_table[p].full_duplex = narrow<std::uint8_t>(v); }},
    {"@E", Scope::kGlobal, 1, 0, 0, [](int) -> std::uint16_t { return link_params.v22; },
     [](int, std::uint16_t v) { link_params.v22 = narrow<std::uint8_t>(v); }},
    {"@K", Scope::kPort, 127, 1, 0,
     [](int p) -> std::uint16_t { return port_link_params[p].window128; },
     [](int p, std::uint16_t v) { port_link_params[p].window128 = narrow<std::uint8_t>(v); }},
    {"@X", Scope::kPort, 1, 0, 0,
     [](int p) -> std::uint16_t { return port_link_params[p].call_sabme; },
     [](int p, std::uint16_t v) { port_link_params[p].call_sabme = narrow<std::uint8_t>(v); }},
    {"@I", Scope::kGlobal, 256, 0, 0, [](int) -> std::uint16_t { return link_params.poll_i_limit; },
     [](int, std::uint16_t v) { link_params.poll_i_limit = v; }},
    {"@M", Scope::kGlobal, 1, 0, 0, [](int) -> std::uint16_t { return host_params.display_filter; },
     [](int, std::uint16_t v) { host_params.display_filter = narrow<std::uint8_t>(v); }},
    {"@T2", Scope::kPort, 65535, 0, 0,
     [](int p) -> std::uint16_t { return port_link_params[p].t2; },
     [](int p, std::uint16_t v) { port_link_params[p].t2 = v; }},
    {"@T3", Scope::kGlobal, 65535, 0, 0, [](int) -> std::uint16_t { return link_params.t3; },
     [](int, std::uint16_t v) { link_params.t3 = v; }},
    {"@T4", Scope::kPort, 65535, 0, 0,
     [](int p) -> std::uint16_t { return port_link_params[p].t4; },
     [](int p, std::uint16_t v) { port_link_params[p].t4 = v; }},
    {"@TA", Scope::kPort, 6000, 0, 4, [](int p) -> std::uint16_t { return port_table[p].txtail; },
     [](int p, std::uint16_t v) { port_table[p].txtail = v; }},
    {"@U", Scope::kGlobal, 1, 0, 0, [](int) -> std::uint16_t { return link_params.unproto_poll; },
     [](int, std::uint16_t v) { link_params.unproto_poll = narrow<std::uint8_t>(v); }},
    {"@V", Scope::kGlobal, 1, 0, 0, [](int) -> std::uint16_t { return callsign_check; },
     [](int, std::uint16_t v) { callsign_check = v; }},
};

// The common pattern: query without characters, else a number checked against min..max.
// Returns the value stored, or -1 when nothing was stored.
int query_or_set(std::uint16_t shown, std::uint16_t min, std::uint16_t max, std::uint16_t* value) {
  if (skip_blanks() == 0) {
    reply_number(shown);
    return -1;
  }
  const std::uint16_t v = parse_number();
  if (v < min || v > max) {
    error_with_number(kInvalidValue, v);
    return -1;
  }
  *value = v;
  return 0;
}

LinkBlock* connected_link() {
  if (current_channel == 0 || !channel_connected(current_channel)) return nullptr;
  return channel_link(current_channel);
}

}  // namespace

bool plain_parameter_command(const char* name) {
  for (const PlainParameter& p : kPlainParameters) {
    if (std::strcmp(p.name, name) != 0) continue;
    const int port = p.scope == Scope::kPort ? command_port() : 0;
    std::uint16_t v;
    if (query_or_set(p.get(port), p.min, p.max, &v) != 0) return true;
    p.set(port, v);
    if (p.kiss_command != 0) kiss_parameter(port, p.kiss_command, v);
    reply_ok();
    return true;
  }
  return false;
}

void busy_timeout_command() {
  const int port = command_port();
  PortLinkParams& pl = port_link_params[port];
  if (skip_blanks() == 0) {
    begin_reply(kReplyText);
    put_decimal(pl.dama_setting);
    put_text(" (");
    put_decimal(pl.dama_timeout);
    put_text(")");
    end_reply();
    return;
  }
  const std::uint16_t v = parse_number();
  if (v > 600) {
    error_with_number(kInvalidValue, v);
    return;
  }
  pl.dama_setting = v;
  pl.dama_timeout = v;
  reply_ok();
}

std::uint16_t frack_shown() {
  if (current_channel == 0) return link_params.frack;
  const LinkBlock* link = channel_link(current_channel);
  if (link == nullptr) return link_params.frack;
  return link->state != 0 ? link->srt : link->srt_init;
}

std::uint16_t retries_shown() {
  const LinkBlock* link = current_channel != 0 ? channel_link(current_channel) : nullptr;
  return link != nullptr ? link->max_retries : link_params.retry_limit;
}

void frack_command() {
  std::uint16_t v;
  if (query_or_set(frack_shown(), 1, 65535, &v) != 0) return;
  if (v <= 15) v = static_cast<std::uint16_t>(v * 100 / link_params.t1_multiplier);
  LinkBlock* link = current_channel != 0 ? channel_link(current_channel) : nullptr;
  if (link == nullptr) {
    link_params.frack = v;
    reset_idle_links();
  } else {
    link->srt_init = v;
    if (link->state != 0) link_scale_t1(link);
  }
  reply_ok();
}

void retry_command() {
  std::uint16_t v;
  if (query_or_set(retries_shown(), 0, 127, &v) != 0) return;
  LinkBlock* link = current_channel != 0 ? channel_link(current_channel) : nullptr;
  if (link == nullptr) {
    link_params.retry_limit = static_cast<std::uint8_t>(v);
    reset_idle_links();
  } else {
    link->max_retries = static_cast<std::uint8_t>(v);
  }
  reply_ok();
}

void maxframe_command() {
  const int prefix = parse_port_prefix();
  LinkBlock* link = prefix == kNoPort ? connected_link() : nullptr;
  const int port = prefix != kNoPort ? prefix : host_params.unproto_port;
  const std::uint16_t shown = link != nullptr ? link->maxframe : port_link_params[port].maxframe;
  std::uint16_t v;
  if (query_or_set(shown, 1, 7, &v) != 0) return;
  if (link != nullptr) {
    link->maxframe = static_cast<std::uint8_t>(v);
  } else {
    port_link_params[port].maxframe = static_cast<std::uint8_t>(v);
  }
  reply_ok();
}

namespace {

void port_display(int port) {
  const LinkBlock* link = connected_link();
  const std::uint16_t values[] = {
      static_cast<std::uint16_t>(port),
      link_params.digipeat,
      port_table[port].persistence_setting,
      port_table[port].slottime,
      frack_shown(),
      link != nullptr ? link->maxframe : port_link_params[port].maxframe,
      retries_shown(),
      port_in_dama(port) ? port_link_params[port].t4 : port_link_params[port].t2,
      link_params.t3,
      port_table[port].txdelay,
      static_cast<std::uint16_t>(port_info(port, 4)),
      port_table[port].full_duplex,
  };
  reply_numbers(values);
}

}  // namespace

void persistence_command() {
  const int port = command_port();
  if (skip_blanks() == 0) {
    reply_number(port_table[port].persistence_setting);
    return;
  }
  const std::uint16_t v = parse_number();
  if (v > 255) {
    error_with_number(kInvalidValue, v);
    return;
  }
  if (v < 8) {
    if (skip_blanks() == 0) {
      port_display(v);
    } else {
      reply_ok();
    }
    return;
  }
  port_table[port].persistence_setting = static_cast<std::uint8_t>(v);
  if (!port_in_dama(port)) {
    port_table[port].persistence = static_cast<std::uint8_t>(v);
    kiss_parameter(port, 2, v);
  }
  reply_ok();
}

void version_command() {
  LinkBlock* link = current_channel != 0 ? channel_link(current_channel) : nullptr;
  const std::uint16_t shown =
      link != nullptr ? static_cast<std::uint16_t>(link->version + 1) : link_params.ax25_version;
  if (skip_blanks() != 0 && link != nullptr && link->state != 0) {
    error_reply("NOT WHILE CONNECTED");
    return;
  }
  std::uint16_t v;
  if (query_or_set(shown, 1, 2, &v) != 0) return;
  if (link == nullptr) {
    link_params.ax25_version = static_cast<std::uint8_t>(v);
    reset_idle_links();
  } else {
    link->version = static_cast<std::uint8_t>(v - 1);
  }
  reply_ok();
}

void max_links_command() {
  if (skip_blanks() == 0) {
    begin_reply(kReplyText);
    put_decimal(link_params.max_links);
    put_text(" (");
    put_decimal(active_links);
    put_text(")");
    end_reply();
    return;
  }
  const std::uint16_t v = parse_number();
  if (v > host_channel_count) {
    error_with_number(kInvalidValue, v);
    return;
  }
  link_params.max_links = static_cast<std::uint8_t>(v);
  reply_ok();
}

void connect_text_command() {
  if (skip_blanks() == 0) {
    begin_reply(kReplyText);
    put_decimal(host_params.connect_mode);
    if (host_params.connect_text_length != 0) {
      put_byte(' ');
      for (int i = 0; i < host_params.connect_text_length; ++i) {
        put_visible(host_params.connect_text[i]);
      }
    }
    end_reply();
    return;
  }
  if (peek_char() < '0' || peek_char() > '9') {
    error_reply("INVALID PARAMETER");
    return;
  }
  const std::uint16_t mode = parse_number();
  if (mode > 2) {
    error_with_number(kInvalidValue, mode);
    return;
  }
  skip_blanks();
  if (line_length > kConnectTextMax) {
    error_reply("MESSAGE TOO LONG");
    return;
  }
  host_params.connect_mode = static_cast<std::uint8_t>(mode);
  if (line_length != 0) {
    host_params.connect_text_length = static_cast<std::uint8_t>(line_length);
    for (int i = 0; line_length != 0; ++i) host_params.connect_text[i] = take_char();
  }
  reply_ok();
}

void host_mode_command() {
  if (!take_word("HOST")) {
    error_with_char("INVALID COMMAND: ", 'J');
    return;
  }
  if (skip_blanks() == 0) {
    reply_number(host_mode);
    return;
  }
  const std::uint16_t v = parse_number();
  if (v > 1) {
    error_with_number(kInvalidValue, v);
    return;
  }
  reply_ok();
  host_mode = static_cast<std::uint8_t>(v);
}

void reset_command() {
  if (!take_word("RES")) {
    error_with_char("INVALID COMMAND: ", 'Q');
    return;
  }
  line_length = 0;
  host_mode = 0;
}

void free_count_command() {
  reply_number(buffer_pool.free_count);
}

void state_command() {
  if (line_left() && upper_case(peek_char()) == 'T') {
    take_char();
    const int port = command_port();
    PortCounters& counters = port_counters[port];
    if (line_left() && peek_char() == '-') {
      counters = PortCounters{};
      port_info(port, 6);
      reply_ok();
      return;
    }
    begin_reply(kReplyText);
    put_decimal(static_cast<std::uint16_t>(port));
    put_byte(' ');
    put_text(port_info_text(port, 0));
    put_text(" TX ");
    put_decimal(counters.frames_handed);
    put_byte(' ');
    put_decimal(counters.i_sent);
    put_byte(' ');
    put_decimal(counters.i_acked);
    put_byte(' ');
    put_text("RX ");
    put_decimal(counters.frames_received);
    put_byte(' ');
    put_decimal(counters.i_received);
    put_byte(' ');
    put_decimal(counters.i_in_sequence);
    const long errors = port_info(port, 5);
    if (errors != 0) {
      put_text(" ERR ");
      put_decimal(static_cast<std::uint16_t>(errors));
    }
    end_reply();
    return;
  }
  const LinkBlock* link = current_channel != 0 ? channel_link(current_channel) : nullptr;
  if (link == nullptr) {
    error_with_char("INVALID EXTENDED COMMAND: ", 'S');
    return;
  }
  reply_number(link->state);
}

void params_reset(int channel_count) {
  const std::uint8_t loopback = link_params.loopback;  // a start-up option, not a parameter
  link_params = kLinkDefaults;
  link_params.max_links = static_cast<std::uint8_t>(channel_count);
  link_params.loopback = loopback;
  callsign_check = 0;
  for (PortLinkParams& pl : port_link_params) pl = kPortLinkDefaults;
  port_params_reset();

  host_params = HostParams{};
  host_params.echo = 1;
  host_params.connect_mode = 2;
  std::memcpy(host_params.unproto_dest, "CQ    \x60", kAddressSize);
  std::memset(station_call, ' ', 6);
  station_call[6] = 0x60;
}
