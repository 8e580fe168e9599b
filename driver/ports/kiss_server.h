// A KISS server per radio port (ZIRKO_KISSn for port n, off unless set): other programs (APRS
// clients, monitors) share the port. Every frame the port hears and every frame it sends goes
// to each connected client as a KISS data frame for KISS port 0; data frames for port 0 that a
// client sends go out on the port through its channel access like zirko's own frames, and the
// other clients see them when they have been sent. Parameter frames and frames for other KISS
// ports are ignored (the port's parameters belong to zirko) and counted; bytes outside frames,
// bad escapes and frames too short or too long for AX.25 are dropped and counted. A client too
// slow for what the port carries loses frames (counted); see platform/kiss_server_socket.h for
// its backlog and when it is cut off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/buffers/buffers.h"
#include "platform/kiss_server_socket.h"

// The receiver of a client's KISS stream.
struct KissDecoder {
  std::uint8_t state = 0;  // 0 outside a frame, 1 after FEND, 2 in a frame, 3 after FESC
  std::uint16_t length = 0;
  bool overlong = false;
  std::uint8_t frame[332];  // the command byte, then the data
};
enum KissDecodeEvent { kDecodeNothing, kDecodeFrame, kDecodeGarbage };
// One byte of the stream. kDecodeFrame: decoder->frame holds the command byte and
// decoder->length - 1 data bytes (15 to 330 of them). kDecodeGarbage: something was dropped.
KissDecodeEvent kiss_decode(KissDecoder* d, std::uint8_t byte);

struct KissClientCounts {
  std::uint32_t frames_in = 0;   // data frames taken from the client and queued on the port
  std::uint32_t frames_out = 0;  // frames handed to the client
  std::uint32_t lost = 0;        // frames the client was too slow for
  std::uint32_t garbage = 0;     // dropped input: stray bytes, bad escapes, bad lengths
  std::uint32_t ignored = 0;     // parameter frames and frames for other KISS ports
  std::uint32_t refused = 0;     // data frames not queued for lack of buffers
};

struct KissServer {
  int port = -1;
  KissServerSocket socket;
  KissDecoder decoders[kKissServerClients];
  KissClientCounts counts[kKissServerClients];
  // Frames from clients on their way out, so the sender does not get its own frame back.
  struct Origin {
    const Message* frame;
    std::uint16_t length;
    int client;
  } origins[16];
  int next_origin = 0;
};

extern KissServer kiss_servers[kPortCount];

// Checks the settings of the attached ports (start-up, before the driver forks). Returns
// kErrNone or error 3 with `detail` naming the port and the setting.
int kiss_servers_check(char* detail, std::size_t size);
// Opens the servers of the attached ports; error 3 with `detail` when one cannot listen.
int kiss_servers_start(char* detail, std::size_t size);
void kiss_servers_stop();
bool kiss_servers_running();

// A frame heard (sent false) or sent on `port`: to every client of the port's server.
// `m` is the frame's Message (to recognise a client's own frame).
void kiss_server_frame(int port, const std::uint8_t* frame, std::size_t length, bool sent,
                       const Message* m);
// What a client of port's server sent.
void kiss_server_input(KissServer* s, int client, const std::uint8_t* bytes, std::size_t count);
