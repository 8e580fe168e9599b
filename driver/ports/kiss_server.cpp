#include "driver/ports/kiss_server.h"

#include <cstdio>
#include <string>

#include "driver/ports/kiss_port.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"
#include "platform/irq.h"

KissServer kiss_servers[kPortCount];

namespace {

constexpr std::uint16_t kShortestFrame = 15;  // the shortest AX.25 frame
constexpr std::uint16_t kLongestFrame = 330;  // what a port receiver takes
// Frames from clients are refused at the host data's threshold, so sharing the port never
// starves zirko's own links.
constexpr std::uint16_t kClientFrameFree = 128;

bool any_running = false;

void log_client(const KissServer* s, int client, const char* what) {
  const KissClientCounts& c = s->counts[client];
  char text[300];
  if (what[0] == 'c' && what[1] == 'o')  // "connected"
    std::snprintf(text, sizeof text, "KISS client %d of port %d connected", client, s->port);
  else
    std::snprintf(text, sizeof text,
                  "KISS client %d of port %d %s: %u frames in, %u out, %u lost, %u refused, "
                  "%u ignored, %u garbage",
                  client, s->port, what, static_cast<unsigned>(c.frames_in),
                  static_cast<unsigned>(c.frames_out), static_cast<unsigned>(c.lost),
                  static_cast<unsigned>(c.refused), static_cast<unsigned>(c.ignored),
                  static_cast<unsigned>(c.garbage));
  port_log(text);
}

void on_bytes(void* data, int client, const std::uint8_t* bytes, std::size_t count) {
  kiss_server_input(static_cast<KissServer*>(data), client, bytes, count);
}

void on_opened(void* data, int client) {
  auto* s = static_cast<KissServer*>(data);
  s->decoders[client] = KissDecoder{};
  s->counts[client] = KissClientCounts{};
  log_client(s, client, "connected");
}

void on_closed(void* data, int client, bool cut_off) {
  auto* s = static_cast<KissServer*>(data);
  log_client(s, client, cut_off ? "cut off" : "gone");
  for (auto& o : s->origins)
    if (o.client == client) o.frame = nullptr;
}

// A port that works under a DAMA master sends only when polled: its effective persistence is
// then 255 while the setting is another value. A client's frame waits there for zirko's next
// transmission on the port.
bool under_dama(int port) {
  const PortBlock& p = port_table[port];
  return p.persistence == 255 && p.persistence_setting != 255;
}

void send_to_port(KissServer* s, int client, const std::uint8_t* frame, std::size_t length) {
  KissClientCounts& c = s->counts[client];
  if (buffer_pool.free_count <= kClientFrameFree) {
    ++c.refused;
    return;
  }
  Message* m = buffer_get();
  if (m == nullptr) {
    ++c.refused;
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (!message_put(m, frame[i])) {
      message_free(m);
      ++c.refused;
      return;
    }
  }
  m->link = kNoRef;
  m->kind = 2;
  m->flags = 0;
  m->port = static_cast<std::uint8_t>(s->port);
  message_rewind(m);
  s->origins[s->next_origin] = {m, static_cast<std::uint16_t>(length), client};
  s->next_origin = (s->next_origin + 1) % 16;
  ++c.frames_in;
  IrqGuard guard;
  queue_append(tx_queue[s->port], m);
  if (!under_dama(s->port)) start_transmit(s->port);
}

}  // namespace

KissDecodeEvent kiss_decode(KissDecoder* d, std::uint8_t byte) {
  switch (d->state) {
    case 0:
      if (byte == kFend) {
        d->state = 1;
        return kDecodeNothing;
      }
      return kDecodeGarbage;  // a byte outside any frame
    case 1:
      if (byte == kFend) return kDecodeNothing;  // repeated FENDs
      d->frame[0] = byte;
      d->length = 1;
      d->overlong = false;
      d->state = 2;
      return kDecodeNothing;
    case 2:
      if (byte == kFend) {
        d->state = 1;
        std::uint16_t data = static_cast<std::uint16_t>(d->length - 1);
        bool data_frame = (d->frame[0] & 0x0F) == 0;
        // Only data frames must have the size of an AX.25 frame.
        if (d->overlong || (data_frame && data < kShortestFrame)) return kDecodeGarbage;
        return kDecodeFrame;
      }
      if (byte == kFesc) {
        d->state = 3;
        return kDecodeNothing;
      }
      break;
    default:
      if (byte != kTfend && byte != kTfesc) {
        d->state = byte == kFend ? 1 : 0;
        return kDecodeGarbage;  // a bad escape ends the frame
      }
      byte = byte == kTfend ? kFend : kFesc;
      d->state = 2;
      break;
  }
  if (d->length > kLongestFrame) {
    d->overlong = true;
  } else {
    d->frame[d->length++] = byte;
  }
  return kDecodeNothing;
}

void kiss_server_input(KissServer* s, int client, const std::uint8_t* bytes, std::size_t count) {
  KissDecoder* d = &s->decoders[client];
  KissClientCounts& c = s->counts[client];
  for (std::size_t i = 0; i < count; ++i) {
    switch (kiss_decode(d, bytes[i])) {
      case kDecodeGarbage:
        ++c.garbage;
        break;
      case kDecodeFrame:
        if (d->frame[0] == 0x00)
          send_to_port(s, client, d->frame + 1, d->length - 1u);
        else
          ++c.ignored;  // a parameter frame, or a frame for another KISS port
        break;
      default:
        break;
    }
  }
}

void kiss_server_frame(int port, const std::uint8_t* frame, std::size_t length, bool sent,
                       const Message* m) {
  if (!any_running || port < 0 || port >= kPortCount) return;
  KissServer* s = &kiss_servers[port];
  if (s->socket.listen_fd < 0) return;
  int origin = -1;
  if (sent) {
    for (auto& o : s->origins) {
      if (o.frame != m || o.length != length) continue;
      origin = o.client;
      o.frame = nullptr;
      break;
    }
  }
  std::uint8_t out[2 * 340 + 3];
  std::size_t n = 0;
  out[n++] = kFend;
  out[n++] = 0x00;
  for (std::size_t i = 0; i < length && i < 340; ++i) {
    if (frame[i] == kFend) {
      out[n++] = kFesc;
      out[n++] = kTfend;
    } else if (frame[i] == kFesc) {
      out[n++] = kFesc;
      out[n++] = kTfesc;
    } else {
      out[n++] = frame[i];
    }
  }
  out[n++] = kFend;
  for (int client = 0; client < kKissServerClients; ++client) {
    if (client == origin || !kiss_server_client_open(&s->socket, client)) continue;
    KissClientCounts& c = s->counts[client];
    switch (kiss_server_send(&s->socket, client, out, n)) {
      case kKissSent:
        ++c.frames_out;
        break;
      case kKissDropped:
        ++c.lost;
        break;
      case kKissCutOff:
        break;
    }
  }
}

int kiss_servers_check(char* detail, std::size_t size) {
  for (int p = 0; p < port_count && p < kPortCount; ++p) {
    const char* setting = kiss_server_setting(p);
    if (setting == nullptr || kiss_server_setting_valid(setting)) continue;
    std::snprintf(detail, size, "ZIRKO_KISS%d: %s is not unix:PATH or tcp:[HOST:]PORT", p, setting);
    return kErrPortNotPresent;
  }
  return kErrNone;
}

int kiss_servers_start(char* detail, std::size_t size) {
  for (int p = 0; p < port_count && p < kPortCount; ++p) {
    const char* setting = kiss_server_setting(p);
    KissServer& s = kiss_servers[p];
    s.port = p;
    if (setting == nullptr) continue;
    std::string problem;
    if (!kiss_server_open(&s.socket, setting,
                          KissServerHandlers{on_bytes, on_opened, on_closed, &s}, &problem)) {
      std::snprintf(detail, size, "KISS server of port %d: %s", p, problem.c_str());
      kiss_servers_stop();
      return kErrPortNotPresent;
    }
    any_running = true;
    char text[600];
    std::snprintf(text, sizeof text, "KISS server of port %d on %s", p, setting);
    port_log(text);
  }
  return kErrNone;
}

void kiss_servers_stop() {
  for (KissServer& s : kiss_servers)
    if (s.socket.listen_fd >= 0) kiss_server_close(&s.socket);
  any_running = false;
}

bool kiss_servers_running() {
  return any_running;
}
