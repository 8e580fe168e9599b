// Reading one item (board, sender, date, name ...) of a definition from the window.
#pragma once

#include "splitter/recog/config_tables.h"

// Scans the window line at the item's offset with the item's text. When all conversions of the
// text assign, destination receives the last conversion's field, cut to max_length characters;
// otherwise it receives default_text (also cut). destination holds max_length + 1 bytes. A text
// without conversion passes when the scan returns 0 and then yields an empty value.
void extract_item(char* destination, const char* default_text, const LineTest& item,
                  int max_length);
