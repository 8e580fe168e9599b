#include "driver/host/host_output.h"

#include <cstddef>

#include "driver/host/host_state.h"

namespace {
Message* text_target = nullptr;
}

void host_put(std::uint8_t byte) {
  if (ring_pending(host_out_ring) >= kRingSize) return;
  host_out_ring.data[host_out_ring.write % kRingSize] = byte;
  ++host_out_ring.write;
}

bool out_ring_empty() {
  return ring_pending(host_out_ring) == 0;
}

void set_text_target(Message* m) {
  text_target = m;
}

void put_byte(std::uint8_t byte) {
  if (text_target != nullptr) {
    message_put(text_target, byte);
  } else {
    host_put(byte);
  }
}

void put_text(const char* text) {
  while (*text != '\0') put_byte(static_cast<std::uint8_t>(*text++));
}

void put_decimal(std::uint16_t n) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n = static_cast<std::uint16_t>(n / 10);
  } while (n != 0);
  while (count > 0) put_byte(static_cast<std::uint8_t>(digits[--count]));
}

void put_hex_byte(std::uint8_t b) {
  constexpr char kHex[] = "0123456789ABCDEF";
  put_byte(static_cast<std::uint8_t>(kHex[b >> 4]));
  put_byte(static_cast<std::uint8_t>(kHex[b & 0x0F]));
}

void put_visible(std::uint8_t c) {
  if (c >= 0x20) {
    put_byte(c);
  } else {
    put_byte('^');
    put_byte(static_cast<std::uint8_t>(c + 0x40));
  }
}

void put_callsign(const std::uint8_t* address) {
  for (int i = 0; i < 6; ++i) {
    if (address[i] != ' ') put_visible(address[i]);
  }
  const int ssid = (address[6] >> 1) & 0x0F;
  if (ssid != 0) {
    put_byte('-');
    put_decimal(static_cast<std::uint16_t>(ssid));
  }
}

void put_path(const std::uint8_t* list, bool mark) {
  if (list[0] == 0) return;
  put_text(" via");
  for (int i = 0; i < kMaxDigipeaters && list[i * kAddressSize] != 0; ++i) {
    const std::uint8_t* entry = list + i * kAddressSize;
    put_byte(' ');
    put_callsign(entry);
    if (!mark || (entry[6] & 0x80) == 0) continue;
    const bool last = i + 1 == kMaxDigipeaters || entry[kAddressSize] == 0;
    if (last || (entry[kAddressSize + 6] & 0x80) == 0) {
      put_byte('*');
      mark = false;
    }
  }
}

void put_port_prefix(int port) {
  if (!drsi_messages) return;
  put_byte(static_cast<std::uint8_t>('0' + port));
  put_byte(':');
}

void begin_reply(std::uint8_t code) {
  if (host_mode == 0) {
    put_text("* ");
  } else {
    put_byte(current_channel);
    put_byte(code);
  }
}

void end_reply() {
  if (host_mode == 0) {
    put_text(" *\r\n");
  } else {
    put_byte(0);
  }
}

void end_error_reply() {
  if (host_mode == 0) {
    put_text(" *\a\r\n");
  } else {
    put_byte(0);
  }
}

void reply_ok() {
  if (host_mode == 0) return;
  put_byte(current_channel);
  put_byte(kReplyOk);
}

void reply_number(std::uint16_t n) {
  begin_reply(kReplyText);
  put_decimal(n);
  end_reply();
}

void reply_numbers(std::span<const std::uint16_t> values) {
  begin_reply(kReplyText);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) put_byte(' ');
    put_decimal(values[i]);
  }
  end_reply();
}

void reply_text(const char* text) {
  begin_reply(kReplyText);
  put_text(text);
  end_reply();
}

void error_reply(const char* text) {
  begin_reply(kReplyError);
  put_text(text);
  end_error_reply();
}

void error_with_number(const char* text, std::uint16_t n) {
  begin_reply(kReplyError);
  put_text(text);
  put_decimal(n);
  end_error_reply();
}

void error_with_char(const char* text, std::uint8_t c) {
  begin_reply(kReplyError);
  put_text(text);
  put_visible(c);
  end_error_reply();
}

// The cleaned copy is kept in a fixed array rather than in pool Buffers: it cannot fail, and a
// text longer than it (no frame is) is cleaned piece by piece.
void put_message_text(Message* m) {
  static std::uint8_t clean[1024];
  const bool filter = host_params.display_filter == 0;
  while (message_remaining(m)) {
    std::size_t count = 0;
    while (message_remaining(m) && count < sizeof clean) {
      const std::uint8_t byte = message_get(m);
      if (filter && (byte == 0x08 || byte == 0x7F)) {
        if (count != 0) --count;
      } else {
        clean[count++] = byte;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t byte = clean[i];
      if (!filter || byte >= 0x20 || byte == 0x07 || byte == 0x09 || byte == 0x0A) {
        put_byte(byte);
      } else if (byte == 0x0D) {
        put_text("\r\n");
      } else {
        put_byte('^');
        put_byte(static_cast<std::uint8_t>(byte + 0x40));
      }
    }
  }
}

void put_status_line(Message* m) {
  message_rewind(m);
  put_text("\r\n* ");
  put_message_text(m);
  put_text(" *\a\r\n");
}
