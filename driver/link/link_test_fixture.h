// Test support for the link layer: a driver of four channels on a small arena, the host
// up-calls recorded, frames written and read in the on-air form, and the pool drained and
// checked after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/buffers/buffers.h"
#include "driver/link/link_block.h"

using Bytes = std::vector<std::uint8_t>;

// An address as tests write it.
struct Addr {
  std::string call;
  int ssid = 0;
  bool repeated = false;         // H bit of a digipeater
  std::uint8_t reserved = 0x60;  // bits 5 and 6; a DAMA master clears bit 5
};

// Which C bits a test frame carries.
enum class Cr { Command, Response, V1 };

// The on-air bytes of a frame.
Bytes ax25(const Addr& dest, const Addr& src, const std::vector<Addr>& path, std::uint8_t control,
           Cr cr, const Bytes& info = {});
// The stored form of an address (SSID byte 0x60 + 2 * ssid, reserved bits as given).
Bytes stored(const Addr& a);
void set_stored(std::uint8_t* dst, const Addr& a);
std::string hex(const Bytes& b);

// What the test doubles of the host and the ports saw.
struct Seen {
  std::vector<std::pair<int, int>> events;  // (event, channel; 0 without a link)
  std::map<int, std::string> data;          // connected data per channel
  std::vector<Bytes> monitored;             // every monitor copy, in order
  std::vector<int> monitored_flags;         // their transmit flags (4 = received)
  std::vector<int> monitored_ports;
  std::map<std::string, int> port_of_call;  // the callsign-to-port table
  Bytes request_caller;                     // tx_dest at the last connect request report
  Bytes request_path;                       // tx_path then
  int check_result = 1;                     // what check_callsign answers
};
extern Seen seen;

// The frames on a Queue, left in place.
std::vector<Bytes> frames_on(const Queue* q);
// The frames this station transmitted since the last call (flags 0 to 3), in order.
std::vector<Bytes> sent_frames();
// The ports of the frames sent_frames returned last.
extern std::vector<int> sent_ports;
// The frame that would be built and sent from an I frame's text (PID 0xF0).
Bytes text(const std::string& s);

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A frame received on `port`, byte by byte through the port interface.
  void receive(const Bytes& frame, int port = 0);
  // Advances time_base and runs one service pass.
  void pass(std::uint16_t ticks = 10);
  // Host data for a channel's send_queue.
  void host_send(int channel, const std::string& s, std::uint8_t pid = 0xF0);
  // The host's connect request on a channel.
  void connect(int channel, const Addr& partner, const std::vector<Addr>& path = {}, int port = 0);
  // Brings channel 1 into state 4 with PEER through the scripted peer.
  void connected_to_peer(int channel = 1);

  LinkBlock* link(int channel) { return link_for_channel(channel); }
};

extern const Addr ME;    // the station address
extern const Addr PEER;  // the scripted peer

// Frames between PEER and ME without digipeaters.
inline Bytes from_peer(std::uint8_t control, Cr cr, const Bytes& info = {}) {
  return ax25(ME, PEER, {}, control, cr, info);
}
inline Bytes to_peer(std::uint8_t control, Cr cr, const Bytes& info = {}) {
  return ax25(PEER, ME, {}, control, cr, info);
}
// Compares frame lists as hexadecimal text, so a failure shows every byte.
// A modulo-128 frame from or to the peer: the first control byte goes into the ax25 helper's
// control argument, the second leads the information field.
inline Bytes i128(bool from, int ns, int nr, bool p, const Bytes& field, Cr cr = Cr::Command) {
  Bytes info(field.size() + 1);
  info[0] = static_cast<std::uint8_t>(nr << 1 | (p ? 1 : 0));
  for (std::size_t i = 0; i < field.size(); ++i) info[i + 1] = field[i];
  const std::uint8_t first = static_cast<std::uint8_t>(ns << 1);
  return from ? from_peer(first, cr, info) : to_peer(first, cr, info);
}
inline Bytes s128(bool from, std::uint8_t kind, int nr, bool pf, Cr cr) {
  Bytes info{static_cast<std::uint8_t>(nr << 1 | (pf ? 1 : 0))};
  return from ? from_peer(kind, cr, info) : to_peer(kind, cr, info);
}

inline std::vector<std::string> hexes(const std::vector<Bytes>& frames) {
  std::vector<std::string> out;
  for (const Bytes& f : frames) out.push_back(hex(f));
  return out;
}
using Events = std::vector<std::pair<int, int>>;
