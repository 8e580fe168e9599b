// What stands behind the PC's serial (COM) and parallel (LPT) interfaces on this machine: the
// environment variables ZIRKO_COM1 to ZIRKO_COM4 and ZIRKO_LPT1 to ZIRKO_LPT4, each a device
// path, "pty:PATH", "tcp:HOST:PORT" or "air:PATH". An unset COMn is /dev/ttyS<n-1> when that
// exists; an unset LPTn is absent.
#pragma once

#include <string>

enum SerialResourceKind {
  kResourceAbsent,
  kResourcePath,
  kResourcePty,
  kResourceTcp,
  kResourceAir
};

// The resource of COMn (lpt false) or LPTn (lpt true), n 1 to 4; empty when the interface is
// absent.
std::string serial_resource(bool lpt, int n);

// The kind of a resource text, by its prefix.
SerialResourceKind serial_resource_kind(const std::string& resource);

// Splits "tcp:HOST:PORT": HOST a name or an IPv4 address, or an IPv6 address in brackets
// ("tcp:[::1]:8001"); PORT decimal, 1 to 65535, with nothing behind it. False for anything else
// (an empty host, a port out of range, more fields), which a driver would retry for ever.
bool tcp_resource_split(const std::string& resource, std::string* host, std::string* port);

// The base address the PC's BIOS data area would hold for the interface: the usual address
// (0x3F8, 0x2F8, 0x3E8, 0x2E8 for COM1 to COM4; 0x378, 0x278, 0x3BC, 0x2BC for LPT1 to LPT4)
// when it exists, else 0.
unsigned serial_bios_address(bool lpt, int n);

// What stands behind the SCC card: ZIRKO_SCC ("air:PATH[,PATH...]" or "io"); empty when unset.
std::string scc_resource();
