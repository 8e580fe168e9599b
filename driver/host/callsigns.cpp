#include "driver/host/callsigns.h"

#include <cstring>

#include "driver/host/command_parse.h"
#include "driver/host/host_state.h"
#include "driver/link/frame.h"
#include "driver/link/link_events.h"

namespace {

constexpr std::uint8_t kSsidBase = 0x60;

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}
bool is_letter(std::uint8_t c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

int parse_callsign(int check, std::uint8_t* dest) {
  skip_blanks();
  std::uint8_t address[kAddressSize] = {' ', ' ', ' ', ' ', ' ', ' ', kSsidBase};
  int count = 0;
  bool invalid = false;
  // An offending character is left unread, so a caller that goes on parsing starts there.
  while (line_left()) {
    const std::uint8_t c = upper_case(peek_char());
    if (c == ' ' || c == ',') break;
    if (c < 0x20 || (c != '-' && count == 6)) {
      invalid = true;
      break;
    }
    if (c == '-') {
      if (count == 0) {
        invalid = true;
        break;
      }
      take_char();
      if (!line_left() || !is_digit(peek_char())) {
        invalid = true;
        break;
      }
      int ssid = line_cursor[0] - '0';
      int digits = 1;
      if (line_length >= 2 && is_digit(line_cursor[1])) {
        ssid = ssid * 10 + (line_cursor[1] - '0');
        digits = 2;
      }
      if (ssid > 15) {
        invalid = true;
        break;
      }
      while (digits-- > 0) take_char();
      address[6] = static_cast<std::uint8_t>(kSsidBase + 2 * ssid);
      break;
    }
    take_char();
    address[count++] = c;
  }
  if (invalid) return -1;
  skip_blanks();
  if (line_left() && peek_char() == ',') take_char();
  if (count == 0) return 0;
  if (check == 1 && check_callsign(address) != 1) return -1;
  std::memcpy(dest, address, kAddressSize);
  return 1;
}

int check_callsign(const std::uint8_t* address) {
  int length = 0;
  while (length < 6 && address[length] != ' ') ++length;
  if (length < 4) return -1;
  int digits = 0;
  int last_digit = -1;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t c = address[i];
    if (is_digit(c)) {
      ++digits;
      last_digit = i;
    } else if (!is_letter(c)) {
      return -1;
    }
  }
  if (digits < 1 || digits > 2) return -1;
  if (last_digit == 0 || last_digit == length - 1) return -1;
  return 1;
}

void skip_via() {
  std::uint8_t* const saved_cursor = line_cursor;
  const std::uint16_t saved_length = line_length;
  std::uint8_t word[kAddressSize];
  if (parse_callsign(0, word) == 1) {
    const bool via = word[0] == 'V' &&
                     (word[1] == ' ' ||
                      (word[1] == 'I' && (word[2] == ' ' || (word[2] == 'A' && word[3] == ' '))));
    if (via) return;
  }
  line_cursor = saved_cursor;
  line_length = saved_length;
}

int parse_path(int check, std::uint8_t* dest) {
  skip_via();
  std::uint8_t list[kPathSize];
  int count = 0;
  for (; count < kMaxDigipeaters; ++count) {
    const int result = parse_callsign(check, list + count * kAddressSize);
    if (result == -1) return -1;
    if (result == 0) break;
  }
  if (skip_blanks() != 0) return -1;
  list[count * kAddressSize] = 0;
  std::memcpy(dest, list, count * kAddressSize + 1);
  return count != 0 ? 1 : 0;
}

int path_length(const std::uint8_t* list) {
  int count = 0;
  while (count < kMaxDigipeaters && list[count * kAddressSize] != 0) ++count;
  return count;
}

int port_for_callsign(int default_port, const std::uint8_t* address) {
  for (const CallPort& entry : host_params.call_ports) {
    if (entry.address[0] == 0) break;
    if (call_equal(entry.address, address) == 1) return entry.port;
  }
  return default_port;
}
