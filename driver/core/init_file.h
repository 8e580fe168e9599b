// Feeding the init file into the running driver as if its lines were typed in terminal mode:
// each line becomes a command line behind the escape character.
#pragma once

#include <cstdint>

#include "platform/text_file.h"

struct InitFeed {
  bool line_start;
  std::uint16_t pending_blanks;
  bool skip_line;
};

using InitSend = void (*)(std::uint8_t byte, void* data);

void init_feed_start(InitFeed* feed);
// Handles one byte of the file, sending what it makes through `send`: blanks before a line
// end or a comment ("#" or ";", anywhere) are never sent, leading blanks vanish, a caret that
// begins a line is dropped, and every line that has something gets `escape` in front and CR
// at its end.
void init_feed_byte(InitFeed* feed, std::uint8_t byte, std::uint8_t escape, InitSend send,
                    void* data);

// The longest init file read: a file that has not ended by then (a device such as /dev/zero
// that never ends, or something that is no init file) cannot be used.
constexpr int kInitFileMost = 64 * 1024;

struct InitText {
  std::uint8_t bytes[kInitFileMost];
  int length;
};

// Reads the whole init file at start-up, before anything is installed (text mode: CR LF is
// read as LF, a Ctrl-Z ends it); false when it cannot be opened or does not end within
// kInitFileMost bytes.
bool init_file_load(const char* path, InitText* text);

// Sends the whole text with call_resident, printing "Reading ..." and the driver's answers
// when messages are on.
void feed_init_file(const InitText* text);
