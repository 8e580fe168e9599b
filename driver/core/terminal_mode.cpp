#include "driver/core/terminal_mode.h"

#include <cstdint>
#include <string>

#include "driver/core/driver_options.h"
#include "driver/core/resident_client.h"
#include "driver/core/startup_errors.h"
#include "platform/console.h"
#include "platform/raw_terminal.h"

namespace {

// How long the terminal waits for a key before it asks the driver again.
constexpr int kKeyWaitMs = 20;

TerminalState saved_terminal{};

// Writes everything the driver has to say; keys are looked at only afterwards.
void show_output() {
  std::string shown;
  for (;;) {
    std::uint16_t r;
    if (driver_options.drsi_api) {
      r = call_resident(0x0000);
      if ((r >> 8) != 1) break;
    } else {
      if (call_resident(0x0100) != 1) break;
      r = call_resident(0x0200);
    }
    shown += static_cast<char>(r & 0xFF);
  }
  if (!shown.empty()) console_write(shown.data(), shown.size());
}

void send_key(std::uint8_t c) {
  call_resident(static_cast<std::uint16_t>((driver_options.drsi_api ? 0x0100 : 0x0300) | c));
}

[[noreturn]] void lost_driver() {
  terminal_restore(0, &saved_terminal);
  fatal_error(kErrNotLoaded);
}

}  // namespace

int terminal_mode() {
  if (!find_resident(false)) fatal_error(kErrNotLoaded);
  bool keyboard = terminal_is_tty(0) && terminal_raw(0, &saved_terminal);
  if (driver_options.show_messages) console_text("\nTerminal mode, Press ALT-X to quit!\r\n\n");
  for (;;) {
    show_output();
    if (resident_lost()) lost_driver();
    if (!console_input_waiting(kKeyWaitMs)) continue;
    std::uint8_t keys[256];
    long n = console_read(keys, sizeof keys);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      // A terminal sends Alt-X as ESC and "x" in one write.
      if (keyboard && keys[i] == 0x1B && i + 1 < n && (keys[i + 1] == 'x' || keys[i + 1] == 'X')) {
        terminal_restore(0, &saved_terminal);
        return 0;
      }
      send_key(keys[i]);
      show_output();
      if (resident_lost()) lost_driver();
    }
  }
  show_output();
  terminal_restore(0, &saved_terminal);
  return 0;
}
