// The start-up settings of the driver, filled by the command line and constant afterwards.
#pragma once

#include <cstdint>

constexpr std::uint8_t kDefaultApiVector = 0xFD;
constexpr std::uint16_t kDefaultBufferCount = 600;
constexpr std::uint16_t kDefaultChannelCount = 10;
constexpr std::uint8_t kClickNone = 4;
constexpr int kTextSize = 4096;  // file name and baud list, with the string end

struct DriverOptions {
  std::uint8_t api_vector;
  std::uint16_t buffer_count;  // 0: -BU without a number, as many as the memory holds
  std::uint16_t channel_count;
  bool show_messages;
  bool blink;
  bool loopback;
  bool show_dcd;
  std::uint8_t dcd_colour;
  bool disk_wait;
  bool drsi_api;
  bool drsi_emulation;
  bool drsi_messages;
  std::uint8_t click_source;       // 0 BIOS tick, 1 modem timer, 2 SCC, 3 KISS UART, 4 none
  char init_file_name[kTextSize];  // empty: no init file
  char baud_list[kTextSize];
};

extern DriverOptions driver_options;
// The kind of the port most recently attached by a -P option (0 before any).
extern std::uint8_t last_port_kind;

// The defaults, before the command line is read.
void driver_options_reset();
