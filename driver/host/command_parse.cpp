#include "driver/host/command_parse.h"

#include "driver/host/host_state.h"

std::uint8_t upper_case(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 0x20) : c;
}

bool line_left() {
  return line_length != 0;
}

std::uint8_t peek_char() {
  return *line_cursor;
}

std::uint8_t take_char() {
  --line_length;
  return *line_cursor++;
}

int skip_blanks() {
  while (line_length != 0 && *line_cursor == ' ') take_char();
  return line_length != 0 ? 1 : 0;
}

std::uint16_t parse_number() {
  skip_blanks();
  std::uint16_t value = 0;
  while (line_length != 0 && *line_cursor >= '0' && *line_cursor <= '9') {
    value = static_cast<std::uint16_t>(value * 10 + (take_char() - '0'));
  }
  return value;
}

int parse_port_prefix() {
  skip_blanks();
  if (line_length < 2 || line_cursor[0] < '0' || line_cursor[0] > '7' || line_cursor[1] != ':') {
    return kNoPort;
  }
  const int port = take_char() - '0';
  take_char();
  skip_blanks();
  return port;
}

int command_port() {
  const int port = parse_port_prefix();
  if (port != kNoPort) return port;
  if (current_channel != 0 && channel_connected(current_channel)) {
    return channel_link(current_channel)->port;
  }
  return host_params.unproto_port;
}

bool take_word(const char* upper_word) {
  int count = 0;
  while (upper_word[count] != '\0') ++count;
  if (line_length < count) return false;
  for (int i = 0; i < count; ++i) {
    if (upper_case(line_cursor[i]) != static_cast<std::uint8_t>(upper_word[i])) return false;
  }
  for (int i = 0; i < count; ++i) take_char();
  return true;
}
