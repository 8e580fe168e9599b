#include "platform/vex_clock.h"

#include <ctime>

namespace platform {

std::string clock_text() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64];
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) return "";
  std::string result = text;
  while (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

}  // namespace platform
