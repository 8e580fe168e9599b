#include "driver/core/init_file.h"

#include <string>

#include "driver/core/driver_options.h"
#include "driver/core/resident_client.h"
#include "driver/host/host_interface.h"
#include "platform/console.h"

void init_feed_start(InitFeed* feed) {
  *feed = InitFeed{true, 0, false};
}

void init_feed_byte(InitFeed* feed, std::uint8_t byte, std::uint8_t escape, InitSend send,
                    void* data) {
  if (byte == '\n') {
    if (!feed->line_start) send('\r', data);
    init_feed_start(feed);
  } else if (feed->skip_line) {
  } else if (byte == ' ' || byte == '\t') {
    ++feed->pending_blanks;
  } else if (byte == '#' || byte == ';') {
    feed->skip_line = true;
  } else if (byte == '^' && feed->line_start) {
  } else {
    if (feed->line_start) {
      send(escape, data);
      feed->line_start = false;
    } else {
      for (; feed->pending_blanks > 0; --feed->pending_blanks) send(' ', data);
    }
    feed->pending_blanks = 0;
    send(byte, data);
  }
}

namespace {

void send_to_driver(std::uint8_t byte, void*) {
  std::uint16_t write_function = driver_options.drsi_api ? 0x0100 : 0x0300;
  call_resident(static_cast<std::uint16_t>(write_function | byte));
}

// Takes every byte the driver has to say, showing it when messages are on.
void drain_output() {
  std::string shown;
  for (;;) {
    std::uint8_t byte;
    if (driver_options.drsi_api) {
      std::uint16_t r = call_resident(0x0000);
      if ((r >> 8) != 1) break;
      byte = static_cast<std::uint8_t>(r);
    } else {
      if (call_resident(0x0100) != 1) break;
      byte = static_cast<std::uint8_t>(call_resident(0x0200));
    }
    shown += static_cast<char>(byte);
    if (resident_lost()) break;
  }
  if (driver_options.show_messages && !shown.empty()) console_write(shown.data(), shown.size());
}

}  // namespace

bool init_file_load(const char* path, InitText* text) {
  TextFile file{};
  if (!text_open(&file, path)) return false;
  text->length = 0;
  int c;
  while ((c = text_read_byte(&file)) >= 0) {
    if (text->length == kInitFileMost) break;
    text->bytes[text->length++] = static_cast<std::uint8_t>(c);
  }
  text_close(&file);
  return c < 0;
}

void feed_init_file(const InitText* text) {
  if (driver_options.show_messages) console_text("\nReading ...\r\n\n");
  InitFeed feed;
  init_feed_start(&feed);
  for (int i = 0; i < text->length && !resident_lost(); ++i) {
    init_feed_byte(&feed, text->bytes[i], escape_char, send_to_driver, nullptr);
    drain_output();
  }
}
