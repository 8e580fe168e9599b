// The fixture, the frame writer and the test doubles of the layers around the link layer.
#include <algorithm>
#include <cstring>

#include "driver/link/frame.h"
#include "driver/link/link_events.h"
#include "driver/link/link_machine.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"
#include "driver/link/link_test_fixture.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_time.h"
#include "driver/ports/port_upcalls.h"

Seen seen;
const Addr ME{"DL1ABC", 0};
const Addr PEER{"OE3XYZ", 1};

// --- Up-calls of the host interface ---------------------------------------------------------
void report_link_event(LinkBlock* link, int event) {
  if (event == kEventConnectRequest) {
    seen.request_caller.assign(tx_dest, tx_dest + 7);
    seen.request_path.assign(tx_path, tx_path + 7 * path_count(tx_path) + 1);
  }
  seen.events.emplace_back(event, link ? channel_of(link) : 0);
}

void deliver_to_host(Message* m) {
  LinkBlock* link = link_from_ref(m->link);
  std::string& out = seen.data[link ? channel_of(link) : 0];
  while (message_remaining(m)) out += static_cast<char>(message_get(m));
  message_free(m);
}

void monitor_move() {
  while (Message* m = queue_first(monitor_queue)) {
    queue_unlink(m);
    Bytes b;
    message_rewind(m);
    while (message_remaining(m)) b.push_back(message_get(m));
    seen.monitored.push_back(b);
    seen.monitored_flags.push_back(m->flags);
    seen.monitored_ports.push_back(m->port);
    message_free(m);
  }
}

int check_callsign(const std::uint8_t*) {
  return seen.check_result;
}

int port_for_callsign(int default_port, const std::uint8_t* address) {
  std::string call(reinterpret_cast<const char*>(address), 6);
  while (!call.empty() && call.back() == ' ') call.pop_back();
  auto it = seen.port_of_call.find(call);
  return it == seen.port_of_call.end() ? default_port : it->second;
}

// --- Up-calls of the port layer ----------------------------------------------------------------
void port_log(const char*) {}
void run_link_service() {
  l2_service();
}
void timer_tick_done() {}

// --- Frames ------------------------------------------------------------------------------------
Bytes stored(const Addr& a) {
  Bytes b(7, ' ');
  for (std::size_t i = 0; i < a.call.size() && i < 6; ++i)
    b[i] = static_cast<std::uint8_t>(a.call[i]);
  b[6] = static_cast<std::uint8_t>(a.reserved | (a.ssid << 1));
  return b;
}

void set_stored(std::uint8_t* dst, const Addr& a) {
  Bytes b = stored(a);
  std::memcpy(dst, b.data(), 7);
}

Bytes ax25(const Addr& dest, const Addr& src, const std::vector<Addr>& path, std::uint8_t control,
           Cr cr, const Bytes& info) {
  Bytes out;
  auto put = [&out](const Addr& a, std::uint8_t extra) {
    Bytes s = stored(a);
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(s[i] << 1));
    out.push_back(static_cast<std::uint8_t>(s[6] | extra));
  };
  std::uint8_t dc = cr == Cr::Command ? 0x80 : 0;
  std::uint8_t sc = cr == Cr::Response ? 0x80 : 0;
  put(dest, dc);
  put(src, static_cast<std::uint8_t>(sc | (path.empty() ? 1 : 0)));
  for (std::size_t i = 0; i < path.size(); ++i) {
    put(path[i],
        static_cast<std::uint8_t>((path[i].repeated ? 0x80 : 0) | (i + 1 == path.size() ? 1 : 0)));
  }
  out.push_back(control);
  out.insert(out.end(), info.begin(), info.end());
  return out;
}

Bytes text(const std::string& s) {
  // Sized first: g++ 12 warns falsely about inserting into a one-element vector.
  Bytes b(s.size() + 1);
  b[0] = 0xF0;
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
    s += ' ';
  }
  return s;
}

namespace {
std::size_t monitored_read = 0;
}

std::vector<int> sent_ports;

std::vector<Bytes> frames_on(const Queue* q) {
  std::vector<Bytes> out;
  for (Message* m = queue_first(q); m; m = queue_next(q, m)) {
    std::uint16_t pos = m->position;
    Ref cursor = m->cursor;
    message_rewind(m);
    Bytes b;
    while (message_remaining(m)) b.push_back(message_get(m));
    m->position = pos;
    m->cursor = cursor;
    out.push_back(b);
  }
  return out;
}

std::vector<Bytes> sent_frames() {
  std::vector<Bytes> out;
  sent_ports.clear();
  for (; monitored_read < seen.monitored.size(); ++monitored_read) {
    if (seen.monitored_flags[monitored_read] < 4) {
      out.push_back(seen.monitored[monitored_read]);
      sent_ports.push_back(seen.monitored_ports[monitored_read]);
    }
  }
  return out;
}

// --- Fixture -------------------------------------------------------------------------------------
namespace {
alignas(8) unsigned char arena[200 * 1024];
}

void LinkTest::SetUp() {
  seen = Seen{};
  monitored_read = 0;
  time_base = 0;
  link_params = kLinkDefaults;
  link_params.max_links = 10;
  link_params.loopback = 1;
  for (PortLinkParams& p : port_link_params) p = kPortLinkDefaults;
  port_table_clear();  // every port of kind 0: frames handed to it count as sent at once
  port_params_reset();
  set_stored(station_call, ME);
  callsign_check = 0;
  ASSERT_TRUE(arena_init(arena, sizeof arena));
  ASSERT_TRUE(link_table_alloc(4));
  ASSERT_EQ(pool_carve(1000), 1000);
  link_table_start();
}

void LinkTest::TearDown() {
  for (int c = 1; c <= link_count; ++c) {
    EXPECT_TRUE(queue_check(&link(c)->send_queue)) << "send_queue of channel " << c;
    EXPECT_EQ(queue_count(&link(c)->send_queue), link(c)->send_count) << "channel " << c;
    EXPECT_EQ(queue_count(&link(c)->recv_queue), link(c)->recv_count) << "channel " << c;
  }
  std::string why;
  EXPECT_TRUE(pool_check(&why)) << why;
  for (int c = 1; c <= link_count; ++c) {
    queue_purge(&link(c)->send_queue);
    queue_purge(&link(c)->recv_queue);
  }
  queue_purge(l2_input);
  queue_purge(monitor_queue);
  queue_purge(discard_queue);
  queue_purge(l3_queue);
  queue_purge(kept_queue);
  for (int p = 0; p < kPortCount; ++p) queue_purge(tx_queue[p]);
  EXPECT_EQ(buffer_pool.free_count, buffer_pool.buffer_count) << "Buffers leaked";
  EXPECT_TRUE(pool_check(&why)) << why;
}

void LinkTest::receive(const Bytes& frame, int port) {
  for (std::uint8_t b : frame) port_rx_byte(port_call(port, b));
  port_rx_byte(port_call(port, 0, true));
}

void LinkTest::pass(std::uint16_t ticks) {
  time_base = static_cast<std::uint16_t>(time_base + ticks);
  l2_service();
}

void LinkTest::host_send(int channel, const std::string& s, std::uint8_t pid) {
  LinkBlock* l = link(channel);
  Message* m = buffer_get();
  ASSERT_NE(m, nullptr);
  for (char c : s) message_put(m, static_cast<std::uint8_t>(c));
  message_rewind(m);
  m->flags = pid;
  m->kind = 0;
  queue_append(&l->send_queue, m);
  ++l->send_count;
}

void LinkTest::connect(int channel, const Addr& partner, const std::vector<Addr>& path, int port) {
  LinkBlock* l = link(channel);
  set_stored(l->partner_call, partner);
  for (std::size_t i = 0; i < path.size(); ++i) set_stored(l->path + i * 7, path[i]);
  l->path[path.size() * 7] = 0;
  l->port = static_cast<std::uint8_t>(port);
  l->maxframe = port_link_params[port].maxframe;
  link_connect(l);
}

void LinkTest::connected_to_peer(int channel) {
  connect(channel, PEER);
  pass(0);
  receive(ax25(ME, PEER, {}, 0x73, Cr::Response));
  pass(0);
  ASSERT_EQ(link(channel)->state, 4);
  sent_frames();
  seen.events.clear();
}
