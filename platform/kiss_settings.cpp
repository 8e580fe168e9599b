#include "platform/kiss_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The setting `suffix` of COMn ("ZIRKO_COMn_" + suffix); n is 1 to 4.
const char* com_variable(int n, const char* suffix) {
  static char name[32];
  std::snprintf(name, sizeof name, "ZIRKO_COM%d_%s", n, suffix);
  return name;
}

}  // namespace

const char* kiss_crc_setting_text(int n) {
  if (n < 1 || n > 4) return "";
  const char* value = std::getenv(com_variable(n, "CRC"));
  return value != nullptr ? value : "";
}

KissCrcSetting kiss_crc_setting(int n) {
  if (n < 1 || n > 4) return kKissCrcUnset;
  const char* value = std::getenv(com_variable(n, "CRC"));
  if (value == nullptr || *value == '\0') return kKissCrcUnset;
  if (std::strcmp(value, "offer") == 0) return kKissCrcOffer;
  if (std::strcmp(value, "follow") == 0) return kKissCrcFollow;
  return kKissCrcUnknown;
}

unsigned kiss_air_rate_setting(int n, unsigned fallback) {
  if (n < 1 || n > 4) return fallback;
  const char* value = std::getenv(com_variable(n, "AIRRATE"));
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  unsigned long rate = std::strtoul(value, &end, 10);
  if (*end != '\0' || *value < '0' || *value > '9' || rate > 1000000) return fallback;
  return static_cast<unsigned>(rate);
}

const char* kiss_ack_setting_text(int n) {
  if (n < 1 || n > 4) return "";
  const char* value = std::getenv(com_variable(n, "ACKMODE"));
  return value != nullptr ? value : "";
}

KissAckSetting kiss_ack_setting(int n) {
  if (n < 1 || n > 4) return kKissAckUnset;
  const char* value = std::getenv(com_variable(n, "ACKMODE"));
  if (value == nullptr || *value == '\0') return kKissAckUnset;
  if (std::strcmp(value, "on") == 0) return kKissAckOn;
  if (std::strcmp(value, "off") == 0) return kKissAckOff;
  return kKissAckUnknown;
}
