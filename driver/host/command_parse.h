// Reading the command line in place: every step consumes characters by advancing line_cursor
// and decrementing line_length.
#pragma once

#include <cstdint>

constexpr int kNoPort = -1;

std::uint8_t upper_case(std::uint8_t c);  // only a to z change
bool line_left();                         // characters remain
std::uint8_t peek_char();                 // the next character; line_left() must hold
std::uint8_t take_char();                 // consumes it
// 1 if characters remain after the spaces, else 0.
int skip_blanks();
// Decimal digits after the blanks, wrapping in 16 bits; 0 when there is none.
std::uint16_t parse_number();
// "n:" with n from 0 to 7 (then the blanks behind it), or kNoPort, consuming nothing.
int parse_port_prefix();
// The prefix port, else the connected link's port, else the unproto port.
int command_port();
// Consumes the word if the next characters spell it in any case.
bool take_word(const char* upper_word);
