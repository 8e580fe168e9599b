// A simulated radio channel shared by every port, in any process on this machine, that opens
// the same path. The channel lives in a shared memory file (created when missing, mode 0600)
// holding one slot per transmitter; each slot is a ring of timestamped states (keyed or not,
// line level) written by its one owner and read, without locks, by every receiver.
//
// Time is the monotonic clock in nanoseconds (air_now). A transmitter records each change of
// its state at the instant it happens; a receiver asks for the level at an instant and hears
// the channel as it was kAirDelayNs earlier:
//   - exactly one other transmitter keyed: its line level;
//   - none keyed: quiet, the receiver's input keeps the level it last heard;
//   - two or more keyed: noise (a collision).
// A receiver never hears its own transmitter.
//
// A process that serves its timer in batches writes its changes late, by as much as the
// machine keeps it from running, and a receiver that had already heard those instants would
// never hear them. So a transmitter that runs on such a timer says up to which instant its state
// is recorded (air_advance), and a receiver hears an instant only once every such transmitter
// on the channel has recorded it (air_ready_until): it waits, serving its own timer late in
// turn, as a process does that the machine held back. The waiting is bounded: a transmitter
// that is more than kAirWaitNs behind the clock (a stopped or dying process) is heard as it
// stands and no longer waited for. Every station keeps its own time; the channel's delay
// gives them the slack to run side by side without waiting while none of them falls behind.
//
// Test settings, read once when a channel is opened:
//   ZIRKO_AIR_LOSS=P   (0 to 100) P percent of this opening's transmissions (key-up to release)
//                      are blanked: nobody hears them.
//   ZIRKO_AIR_NOISE=N  (0 to 1000) this opening's receiver hears on average N noise bursts of
//                      1 ms per second, whatever is on the channel.
//
// Another process of the user may cut the file or write over it. That never stops a driver: a
// cut file is caught (the pages that vanished are replaced, so no access faults) and an
// overwritten one is recognised by its header and by the slot no longer being this opening's;
// the opening then says so once in the driver's log and opens the channel afresh, setting up a
// new empty channel in the file when what is there is no channel any more. When that fails too
// it says so and stays off the channel: it sends nothing and hears a quiet channel.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint64_t kAirDelayNs = 8'000'000;
constexpr std::uint64_t kAirWaitNs = 200'000'000;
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
  std::uint64_t horizon;    // as last said by air_advance
  std::uint8_t loss_percent;
  // Receiver side.
  bool heard;  // level last heard, kept while the channel is quiet
  std::uint16_t noise_per_second;
  std::uint64_t cursor[kAirSlots];  // per slot: index of the entry last found current
  std::uint32_t random_state;
  std::string path;             // for opening the channel afresh
  int region = -1;              // this opening's entry in the table of mapped channel files
  bool off_air = false;         // the channel could not be opened afresh: no longer used
  std::uint64_t logged_at = 0;  // when the last reopening was logged
  int fd = -1;                  // the file, kept open to see it cut, removed or replaced
  std::uint64_t file_id = 0;    // its inode
  std::uint32_t checks = 0;     // accesses since the file was last looked at
};

// Monotonic time in nanoseconds.
std::uint64_t air_now();

// Opens (creating when missing) the channel file at path and takes a free transmitter slot.
// False when the file cannot be opened or mapped, is not a channel file, or all slots are
// taken; errno tells why.
bool air_open(AirChannel* ch, const char* path);
// Checks that the channel file is still this opening's channel (not cut, not overwritten) and
// opens it afresh if not; air_transmit and air_hear do this themselves. False while the
// opening is off the channel.
bool air_check(AirChannel* ch);
// Releases the transmitter (unkeyed from now on) and the slot, and unmaps the file.
void air_close(AirChannel* ch);

// Records the transmitter's state from instant t on: keyed or not, and the line level. A t
// before the last recorded change counts as that change's instant.
void air_transmit(AirChannel* ch, std::uint64_t t, bool keyed, bool level);

// Says that this transmitter's state is recorded up to instant t: from now on it records no
// change at t or before (a later change given an earlier instant counts as just after t). Receivers
// wait for such a transmitter until it has recorded what they hear.
void air_advance(AirChannel* ch, std::uint64_t t);

// The latest instant this opening's receiver can hear now, knowing every change that will ever
// be recorded for it: kAirDelayNs after the least instant up to which another transmitter that
// says so (air_advance) has recorded its state, leaving out those more than kAirWaitNs behind
// `now` (the monotonic clock). UINT64_MAX when there is nobody to wait for.
std::uint64_t air_ready_until(AirChannel* ch, std::uint64_t now);

// The level this opening's receiver hears at instant t (the channel at t - kAirDelayNs).
// Instants are expected in increasing order; earlier ones are answered too, more slowly.
bool air_hear(AirChannel* ch, std::uint64_t t);
