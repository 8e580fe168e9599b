// AX.25 frames and their KISS framing as a peer on a KISS line builds and reads them, for the
// tests that play a TNC or a KISS client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zirko_test {

// One address on the air: six characters shifted left, then the SSID byte (reserved bits set,
// `c_bit` as bit 7, the extension bit on the last address).
inline std::string ax25_address(const std::string& call, int ssid, bool c_bit, bool last) {
  std::string a;
  for (size_t i = 0; i < 6; ++i) {
    char c = i < call.size() ? call[i] : ' ';
    a += static_cast<char>(static_cast<std::uint8_t>(c) << 1);
  }
  int s = 0x60 | (ssid << 1) | (c_bit ? 0x80 : 0) | (last ? 1 : 0);
  a += static_cast<char>(s);
  return a;
}

// A frame from `src` to `dest` as a command (version 2 C bits), without a path.
inline std::string ax25_frame(const std::string& dest, const std::string& src, std::uint8_t control,
                              const std::string& info = {}, bool with_pid = false) {
  std::string f = ax25_address(dest, 0, true, false) + ax25_address(src, 0, false, true);
  f += static_cast<char>(control);
  if (with_pid) f += '\xF0';
  return f + info;
}

inline std::string ax25_ui(const std::string& dest, const std::string& src,
                           const std::string& info) {
  return ax25_frame(dest, src, 0x03, info, true);
}

inline std::string kiss_encode(const std::string& frame, std::uint8_t command = 0x00) {
  std::string k = "\xC0";
  k += static_cast<char>(command);
  for (char c : frame) {
    if (c == '\xC0')
      k += "\xDB\xDC";
    else if (c == '\xDB')
      k += "\xDB\xDD";
    else
      k += c;
  }
  return k + "\xC0";
}

// Collects the KISS frames of a byte stream: each complete frame as its command byte followed
// by the unescaped data.
struct KissReader {
  std::string current;
  bool in_frame = false;
  bool escaped = false;
  std::vector<std::string> frames;

  void feed(const std::string& bytes) {
    for (char c : bytes) {
      if (c == '\xC0') {
        if (in_frame && !current.empty()) frames.push_back(current);
        current.clear();
        in_frame = true;
        escaped = false;
      } else if (!in_frame) {
        continue;
      } else if (escaped) {
        current += c == '\xDC' ? '\xC0' : c == '\xDD' ? '\xDB' : c;
        escaped = false;
      } else if (c == '\xDB') {
        escaped = true;
      } else {
        current += c;
      }
    }
  }
  // The data frames (command 0x00 or 0x80) without their command byte; CRC frames keep their
  // two CRC bytes.
  std::vector<std::string> data_frames() const {
    std::vector<std::string> out;
    for (const std::string& f : frames)
      if (!f.empty() && (f[0] == '\x00' || f[0] == '\x80')) out.push_back(f.substr(1));
    return out;
  }
};

// The control byte of a frame without a path (destination and source only).
inline int ax25_control(const std::string& frame) {
  return frame.size() > 14 ? static_cast<std::uint8_t>(frame[14]) : -1;
}

}  // namespace zirko_test
