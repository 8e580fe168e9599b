// The monitor: the filter over the copies of every frame heard or sent, and the header text
// of a frame.
#pragma once

#include "driver/buffers/buffers.h"

// 1 to show the frame, 0 to drop it; parses its header as a side effect.
int monitor_accepts(Message* frame);
// The header text of the frame last parsed; afterwards the read position stands on the
// information field of an I or UI frame.
void put_monitor_header();
// An I or UI frame with a PID and at least one information byte behind the control field
// (judged right after monitor_accepts).
bool monitor_frame_has_info(const Message* frame);
