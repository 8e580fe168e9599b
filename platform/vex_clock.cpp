#include "platform/vex_clock.h"

#include <ctime>

namespace platform {

std::string clock_text() {
  // Runs ask for the time once per entry; the text changes only once a second.
  static std::time_t last = -1;
  static std::string text;
  std::time_t now = std::time(nullptr);
  if (now == last) return text;
  std::tm local{};
  char buffer[64];
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, buffer) == nullptr) return "";
  last = now;
  text = buffer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace platform
