// The receiver of a KISS server client's stream: which byte sequences are frames, which are
// ignored and which are dropped as garbage.
#include "driver/ports/kiss_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Decoded {
  std::string frames;  // each frame's command byte and data, as "cmd:length " in hexadecimal
  int garbage = 0;
};

Decoded decode(const std::string& stream) {
  KissDecoder d;
  Decoded out;
  for (char c : stream) {
    switch (kiss_decode(&d, static_cast<std::uint8_t>(c))) {
      case kDecodeFrame: {
        char text[32];
        std::snprintf(text, sizeof text, "%02x:%u ", d.frame[0], d.length - 1u);
        out.frames += text;
        break;
      }
      case kDecodeGarbage:
        ++out.garbage;
        break;
      default:
        break;
    }
  }
  return out;
}

std::string data(int n, char fill = 'a') {
  return std::string(static_cast<size_t>(n), fill);
}

TEST(KissServerDecode, FramesIgnoredAndGarbage) {
  struct Case {
    const char* name;
    std::string stream;
    const char* frames;
    int garbage;
  };
  const std::string fend = "\xC0";
  const Case cases[] = {
      {"data frame", fend + std::string(1, '\0') + data(15) + fend, "00:15 ", 0},
      {"repeated FENDs around it",
       fend + fend + fend + std::string(1, '\0') + data(20) + fend + fend, "00:20 ", 0},
      {"escapes", fend + std::string(1, '\0') + data(14) + "\xDB\xDC\xDB\xDD" + fend, "00:16 ", 0},
      {"a frame too short for AX.25", fend + std::string(1, '\0') + data(14) + fend, "", 1},
      {"the longest frame", fend + std::string(1, '\0') + data(330) + fend, "00:330 ", 0},
      {"one byte too long", fend + std::string(1, '\0') + data(331) + fend, "", 1},
      {"a bad escape ends the frame", fend + std::string(1, '\0') + data(20) + "\xDB\x41" + data(3),
       "", 4},
      {"a bad escape before FEND starts the next",
       fend + std::string(1, '\0') + "\xDB" + fend + std::string(1, '\0') + data(15) + fend,
       "00:15 ", 1},
      {"bytes before the first FEND", "xyz" + fend + std::string(1, '\0') + data(15) + fend,
       "00:15 ", 3},
      {"parameter frames have any length", fend + "\x01\x20" + fend + fend + "\x05" + fend,
       "01:1 05:0 ", 0},
      {"a data frame for KISS port 1", fend + "\x10" + data(15) + fend, "10:15 ", 0},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.stream);
    EXPECT_EQ(d.frames, c.frames) << c.name;
    EXPECT_EQ(d.garbage, c.garbage) << c.name;
  }
}

}  // namespace
