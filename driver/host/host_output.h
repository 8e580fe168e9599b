// The output primitives every reply and text of the host interface is written with. They write
// into host_out_ring, or, while a Message is set as the text target, into that Message (status
// texts are built that way).
#pragma once

#include <cstdint>
#include <span>

#include "driver/buffers/buffers.h"

// Appends one byte to host_out_ring; dropped silently while 512 bytes are pending.
void host_put(std::uint8_t byte);
bool out_ring_empty();

// While a target is set, put_byte and everything built on it append to that Message.
void set_text_target(Message* m);  // nullptr: back to the ring
void put_byte(std::uint8_t byte);
void put_text(const char* text);
void put_decimal(std::uint16_t n);
void put_hex_byte(std::uint8_t b);
void put_visible(std::uint8_t c);
void put_callsign(const std::uint8_t* address);
void put_path(const std::uint8_t* list, bool mark);
void put_port_prefix(int port);

void begin_reply(std::uint8_t code);
void end_reply();
void end_error_reply();
void reply_ok();
void reply_number(std::uint16_t n);
// A text reply of decimal numbers, one blank between each two.
void reply_numbers(std::span<const std::uint16_t> values);
void reply_text(const char* text);
void error_reply(const char* text);
// The error texts that end with a number or a character.
void error_with_number(const char* text, std::uint16_t n);
void error_with_char(const char* text, std::uint8_t c);

// Writes the Message from its read position, cleaned by the display filter.
void put_message_text(Message* m);
// CR LF "* " text " *" BEL CR LF, from the Message's first byte.
void put_status_line(Message* m);
