// The operating-system end of a KISS port: a serial device opened raw (8 data bits, no parity,
// 1 stop bit, at the port's baud rate), a new pseudo-terminal whose slave is linked at a path
// ("pty:PATH"), or a TCP connection ("tcp:HOST:PORT") that is retried every second while it is
// down. The line hands the driver the bytes that arrived and tells it when there is room to
// send, as a UART's receive and transmit interrupts would.
//
// While a line is down (TCP not connected, a device lost), what the driver sends is dropped at
// a steady pace, as on a serial line with no TNC at its end, and the line tries to come back
// once a second; with nothing to send, a down line wakes the driver only for that. Each time it
// comes (back) up the driver is told, so it can resend its parameter frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_resources.h"

constexpr std::size_t kKissLineOutput = 256;

struct KissLineHandlers {
  void (*bytes)(void* data, const std::uint8_t* bytes, std::size_t count);
  void (*room)(void* data);            // the driver may send again (kiss_line_room is true)
  void (*state)(void* data, bool up);  // the line came up or went down
  void* data;
  void (*line_error)(void* data);  // a byte arrived damaged (framing error, break)
};

struct KissLine {
  std::string resource;  // the device path, "pty:PATH" or "tcp:HOST:PORT"
  unsigned baud;
  SerialResourceKind kind;
  int fd = -1;               // the device, pty master or socket; -1 while down
  int pty_slave = -1;        // kept open, so the master never sees a hang-up
  std::string link_path;     // pty: the symbolic link made for the slave
  bool connecting = false;   // tcp: a connect is in progress
  bool watched = false;      // registered with the event loop
  bool room_wanted = false;  // the driver waits for room to send
  bool read_paused = false;  // the driver takes no more bytes for now (its buffers are low)
  bool marked = false;       // a serial device marks damaged bytes (0xFF 0x00 byte)
  int mark_state = 0;        // 0, 1 after 0xFF, 2 after 0xFF 0x00
  int timer = -1;            // while down: drains the output and retries
  unsigned down_ticks = 0;
  std::uint8_t out[kKissLineOutput];
  std::size_t out_len = 0;   // bytes buffered
  std::size_t out_sent = 0;  // of which already written
  KissLineHandlers handlers{};
  std::string problem;  // why the line is down, for the log
};

// Opens the line (resource and baud set). A device path that cannot be opened and a pty that
// cannot be made fail (false, `problem` says why); a TCP peer that does not answer is not a
// failure: the line starts down and retries. Does not register with the event loop.
bool kiss_line_open(KissLine* line);
// Registers the line's descriptor and timers with the event loop.
bool kiss_line_watch(KissLine* line, KissLineHandlers handlers);
void kiss_line_close(KissLine* line);

bool kiss_line_up(const KissLine* line);
// Whether one more byte fits in the output buffer.
bool kiss_line_room(const KissLine* line);
// Puts one byte into the output buffer (kiss_line_room must be true).
void kiss_line_put(KissLine* line, std::uint8_t byte);
// Writes out what is buffered as far as the descriptor takes it; when bytes remain, or when
// `want_room` asks for it, the driver's room handler is called once there is room again.
void kiss_line_flush(KissLine* line, bool want_room);

// Flow control for a fast peer: while reading is paused the descriptor is not read, so what the
// peer sends waits in the kernel (the pty's buffer, the socket's buffer and TCP's window) instead
// of being taken and dropped. The bytes handler may pause the line; the driver resumes it.
void kiss_line_pause_reading(KissLine* line, bool paused);
// While paused: reads one chunk (at most kKissLineChunk bytes) all the same, so that a line
// never stops for good while the driver is low on buffers for a long time.
constexpr std::size_t kKissLineChunk = 512;
void kiss_line_read_chunk(KissLine* line);

// Hands bytes read from the descriptor to the driver, taking the marks of damaged bytes out.
void kiss_line_receive(KissLine* line, const std::uint8_t* bytes, std::size_t count);

// The event handlers, exposed so a test can drive a line without running the event loop.
void kiss_line_handle(KissLine* line, int events);
void kiss_line_tick(KissLine* line);  // one 10 ms step while down
