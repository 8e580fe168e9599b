#include "driver/core/banner.h"

#include <cstdio>
#include <cstring>

#include "driver/core/driver_options.h"
#include "driver/ports/port_table.h"
#include "platform/console.h"

namespace {

constexpr int kInner = 37;
// The code page 437 line-drawing characters, written in UTF-8.
constexpr const char* kHorizontal = "\u2500";  // 0xC4
constexpr const char* kVertical = "\u2502";    // 0xB3

std::string edge(const char* left, const char* right) {
  std::string line = left;
  for (int i = 0; i < kInner; ++i) line += kHorizontal;
  return line + right + "\r\n";
}

// A title line: the text padded with blanks to the inner width.
std::string title(const char* text) {
  std::string inner = text;
  if (inner.size() < kInner) inner.append(kInner - inner.size(), ' ');
  return std::string(kVertical) + inner + kVertical + "\r\n";
}

std::string boxed(const char* inner) {
  return std::string(kVertical) + inner + kVertical + "\r\n";
}

}  // namespace

std::string banner_text() {
  std::string text = edge("\u250c", "\u2510");  // 0xDA, 0xBF
  char line[128];
  std::snprintf(line, sizeof line, " ZIRKO 2.10 (%s)", __DATE__);
  text += title(line);
  text += title(" KQ firmware 2.3b with DAMA");
  text += title(" Free for non-commercial amateur use");
  const std::string separator = edge("\u251c", "\u2524");  // 0xC3, 0xB4
  text += separator;
  std::snprintf(
      line, sizeof line, " %u Port(s), %2u Channels, %s-Int %X ", static_cast<unsigned>(port_count),
      static_cast<unsigned>(driver_options.channel_count),
      driver_options.drsi_api ? "DRSI" : "ZIRK", static_cast<unsigned>(driver_options.api_vector));
  text += boxed(line);
  if (port_count != 0) {
    text += separator;
    for (int p = 0; p < port_count; ++p) {
      std::snprintf(line, sizeof line, " %u: %s (%lX/%02lu), %5lu Bd, %-7s ",
                    static_cast<unsigned>(p), port_info_text(p, 0),
                    static_cast<unsigned long>(port_info(p, 2)),
                    static_cast<unsigned long>(port_info(p, 3)),
                    static_cast<unsigned long>(port_info(p, 4)), port_info_text(p, 1));
      text += boxed(line);
    }
  }
  text += edge("\u2514", "\u2518");  // 0xC0, 0xD9
  return text;
}

void show_banner() {
  std::string text = banner_text();
  console_write(text.data(), text.size());
}
