#include "platform/serial_resources.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr unsigned kComAddress[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr unsigned kLptAddress[4] = {0x378, 0x278, 0x3BC, 0x2BC};

bool starts_with(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::string serial_resource(bool lpt, int n) {
  if (n < 1 || n > 4) return {};
  std::string name = std::string(lpt ? "ZIRKO_LPT" : "ZIRKO_COM") + char('0' + n);
  // Set but empty: the interface is not there, whatever devices exist.
  if (const char* value = std::getenv(name.c_str()); value != nullptr) return value;
  if (lpt) return {};
  std::string device = "/dev/ttyS" + std::to_string(n - 1);
  struct stat st;
  return stat(device.c_str(), &st) == 0 ? device : std::string{};
}

SerialResourceKind serial_resource_kind(const std::string& resource) {
  if (resource.empty()) return kResourceAbsent;
  if (starts_with(resource, "pty:")) return kResourcePty;
  if (starts_with(resource, "tcp:")) return kResourceTcp;
  if (starts_with(resource, "air:")) return kResourceAir;
  return kResourcePath;
}

bool tcp_resource_split(const std::string& resource, std::string* host, std::string* port) {
  if (!starts_with(resource, "tcp:")) return false;
  std::string rest = resource.substr(4);
  std::string h;
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return false;
    h = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string::npos) return false;
    h = rest.substr(0, colon);
  }
  std::string p = rest.substr(colon + 1);
  if (h.empty() || p.empty() || p.size() > 5) return false;
  unsigned long value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  if (host != nullptr) *host = h;
  if (port != nullptr) *port = p;
  return true;
}

unsigned serial_bios_address(bool lpt, int n) {
  if (n < 1 || n > 4 || serial_resource(lpt, n).empty()) return 0;
  return lpt ? kLptAddress[n - 1] : kComAddress[n - 1];
}

std::string scc_resource() {
  const char* value = std::getenv("ZIRKO_SCC");
  return value != nullptr ? value : "";
}
