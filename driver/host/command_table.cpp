// The command interpreter: one letter, looked up in a table of 27 handlers from "@" to "Z".
#include "driver/host/command_parse.h"
#include "driver/host/commands.h"
#include "driver/host/host_output.h"
#include "driver/host/host_state.h"
#include "driver/host/parameters.h"

namespace {

constexpr const char* kInvalidCommand = "INVALID COMMAND: ";
constexpr const char* kInvalidExtended = "INVALID EXTENDED COMMAND: ";

void extended_command();

void plain(const char* name) {
  plain_parameter_command(name);
}

using Handler = void (*)();

// Indexed by letter - 0x40; nullptr marks a letter without a command.
constexpr Handler kCommands[27] = {
    extended_command,      // @
    nullptr,               // A
    busy_timeout_command,  // B
    connect_command,       // C
    disconnect_command,    // D
    [] { plain("E"); },    // E
    frack_command,         // F
    poll_command,          // G
    nullptr,               // H
    own_call_command,      // I
    host_mode_command,     // J
    nullptr,               // K
    link_status_command,   // L
    monitor_command,       // M
    retry_command,         // N
    maxframe_command,      // O
    persistence_command,   // P
    reset_command,         // Q
    [] { plain("R"); },    // R
    select_command,        // S
    [] { plain("T"); },    // T
    connect_text_command,  // U
    version_command,       // V
    [] { plain("W"); },    // W
    [] { plain("X"); },    // X
    max_links_command,     // Y
    nullptr,               // Z
};

// Extended commands after "@", indexed by letter - 'A' for A to X; nullptr: none.
void numbered_a();
void timer_command();
void port_o_command();

constexpr Handler kExtended[24] = {
    numbered_a,           // A
    free_count_command,   // B
    [] { plain("@C"); },  // C
    [] { plain("@D"); },  // D
    [] { plain("@E"); },  // E
    nullptr,              // F
    nullptr,              // G
    nullptr,              // H
    [] { plain("@I"); },  // I
    nullptr,              // J
    [] { plain("@K"); },  // K
    call_port_command,    // L
    [] { plain("@M"); },  // M
    nullptr,              // N
    nullptr,              // O
    port_o_command,       // P
    nullptr,              // Q
    nullptr,              // R
    state_command,        // S
    timer_command,        // T
    [] { plain("@U"); },  // U
    [] { plain("@V"); },  // V
    nullptr,              // W
    [] { plain("@X"); },  // X
};

void numbered_a() {
  if (!line_left() || peek_char() < '1' || peek_char() > '3') {
    error_with_char(kInvalidExtended, 'A');
    return;
  }
  const char name[] = {'@', 'A', static_cast<char>(take_char()), '\0'};
  plain(name);
}

void timer_command() {
  const std::uint8_t c = line_left() ? upper_case(peek_char()) : 0;
  if (c != '2' && c != '3' && c != '4' && c != 'A') {
    error_with_char(kInvalidExtended, 'T');
    return;
  }
  take_char();
  const char name[] = {'@', 'T', static_cast<char>(c), '\0'};
  plain(name);
}

void port_o_command() {
  if (!line_left() || upper_case(peek_char()) != 'O') {
    error_with_char(kInvalidExtended, 'P');
    return;
  }
  take_char();
  port_preset_command();
}

void extended_command() {
  if (!line_left()) {
    reply_ok();
    return;
  }
  const std::uint8_t c = upper_case(take_char());
  skip_blanks();
  Handler handler = (c >= 'A' && c <= 'X') ? kExtended[c - 'A'] : nullptr;
  if (handler == nullptr) {
    error_with_char(kInvalidExtended, c);
    return;
  }
  handler();
}

}  // namespace

void run_command() {
  if (skip_blanks() == 0) {
    reply_ok();
    return;
  }
  const std::uint8_t c = upper_case(take_char());
  skip_blanks();
  Handler handler = (c >= 0x40 && c <= 0x5A) ? kCommands[c - 0x40] : nullptr;
  if (handler == nullptr) {
    error_with_char(kInvalidCommand, c);
    return;
  }
  handler();
}
