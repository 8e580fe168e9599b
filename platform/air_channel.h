// A simulated radio channel shared by every port, in any process on this machine, that opens
// the same path. The channel lives in a shared memory file (created when missing, mode 0600)
// holding one slot per transmitter; each slot is a ring of timestamped states (keyed or not,
// line level) written by its one owner and read, without locks, by every receiver.
//
// Time is the monotonic clock in nanoseconds (air_now). A transmitter records each change of
// its state at the instant it happens; a receiver asks for the level at an instant and hears
// the channel as it was kAirDelayNs earlier, so a writer that serves its timer in batches up
// to a few milliseconds late is still heard correctly:
//   - exactly one other transmitter keyed: its line level;
//   - none keyed: quiet, the receiver's input keeps the level it last heard;
//   - two or more keyed: noise (a collision).
// A receiver never hears its own transmitter.
//
// Test settings, read once when a channel is opened:
//   ZIRKO_AIR_LOSS=P   (0 to 100) P percent of this opening's transmissions (key-up to release)
//                      are blanked: nobody hears them.
//   ZIRKO_AIR_NOISE=N  (0 to 1000) this opening's receiver hears on average N noise bursts of
//                      1 ms per second, whatever is on the channel.
#pragma once

#include <cstdint>

constexpr std::uint64_t kAirDelayNs = 8'000'000;
constexpr int kAirSlots = 16;

struct AirShared;  // the layout of the shared file (air_channel.cpp)

struct AirChannel {
  AirShared* shared;  // nullptr while closed
  int slot;           // this opening's transmitter slot
  // Transmitter side.
  bool keyed;  // as last recorded
  bool level;
  bool blanked;             // the current transmission is lost (ZIRKO_AIR_LOSS)
  std::uint64_t last_time;  // of the last recorded change; changes never go back in time
  std::uint8_t loss_percent;
  // Receiver side.
  bool heard;  // level last heard, kept while the channel is quiet
  std::uint16_t noise_per_second;
  std::uint64_t cursor[kAirSlots];  // per slot: index of the entry last found current
  std::uint32_t random_state;
};

// Monotonic time in nanoseconds.
std::uint64_t air_now();

// Opens (creating when missing) the channel file at path and takes a free transmitter slot.
// False when the file cannot be opened or mapped, is not a channel file, or all slots are
// taken; errno tells why.
bool air_open(AirChannel* ch, const char* path);
// Releases the transmitter (unkeyed from now on) and the slot, and unmaps the file.
void air_close(AirChannel* ch);

// Records the transmitter's state from instant t on: keyed or not, and the line level. A t
// before the last recorded change counts as that change's instant.
void air_transmit(AirChannel* ch, std::uint64_t t, bool keyed, bool level);

// The level this opening's receiver hears at instant t (the channel at t - kAirDelayNs).
// Instants are expected in increasing order; earlier ones are answered too, more slowly.
bool air_hear(AirChannel* ch, std::uint64_t t);
