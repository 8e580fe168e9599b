#include "platform/kiss_settings.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* crc_variable(int n) {
  static char name[] = "ZIRKO_COMn_CRC";
  name[9] = static_cast<char>('0' + n);
  return name;
}

const char* air_rate_variable(int n) {
  static char name[] = "ZIRKO_COMn_AIRRATE";
  name[9] = static_cast<char>('0' + n);
  return name;
}

const char* ack_variable(int n) {
  static char name[] = "ZIRKO_COMn_ACKMODE";
  name[9] = static_cast<char>('0' + n);
  return name;
}

}  // namespace

const char* kiss_crc_setting_text(int n) {
  if (n < 1 || n > 4) return "";
  const char* value = std::getenv(crc_variable(n));
  return value != nullptr ? value : "";
}

KissCrcSetting kiss_crc_setting(int n) {
  if (n < 1 || n > 4) return kKissCrcUnset;
  const char* value = std::getenv(crc_variable(n));
  if (value == nullptr || *value == '\0') return kKissCrcUnset;
  if (std::strcmp(value, "offer") == 0) return kKissCrcOffer;
  if (std::strcmp(value, "follow") == 0) return kKissCrcFollow;
  return kKissCrcUnknown;
}

unsigned kiss_air_rate_setting(int n, unsigned fallback) {
  if (n < 1 || n > 4) return fallback;
  const char* value = std::getenv(air_rate_variable(n));
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  unsigned long rate = std::strtoul(value, &end, 10);
  if (*end != '\0' || *value < '0' || *value > '9' || rate > 1000000) return fallback;
  return static_cast<unsigned>(rate);
}

const char* kiss_ack_setting_text(int n) {
  if (n < 1 || n > 4) return "";
  const char* value = std::getenv(ack_variable(n));
  return value != nullptr ? value : "";
}

KissAckSetting kiss_ack_setting(int n) {
  if (n < 1 || n > 4) return kKissAckUnset;
  const char* value = std::getenv(ack_variable(n));
  if (value == nullptr || *value == '\0') return kKissAckUnset;
  if (std::strcmp(value, "on") == 0) return kKissAckOn;
  if (std::strcmp(value, "off") == 0) return kKissAckOff;
  return kKissAckUnknown;
}
