// A model of an SCC card: two Z8530 chips with two channels each, as far as a driver of HDLC
// radio ports uses them. It has the write and read registers behind the register pointer, the
// interrupt pending bits with the vector modified by status, the SDLC transmitter (flags, zero
// insertion, CRC generator, underrun with CRC or abort and the underrun/EOM latch) and receiver
// (hunt, flags, zero deletion, CRC check, residue code, a three-byte FIFO with overrun), NRZ and
// NRZI coding, the baud-rate generators, the DPLL and the external/status latches (DCD,
// sync/hunt, CTS, break/abort, zero count).
//
// Time is in nanoseconds and only moves when scc_model_run is called: the model then works
// through every bit of every channel up to that instant, in time order, and calls the card's
// interrupt line after each step at which the interrupt output rose (the PC's interrupt
// controller is edge triggered, so a handler must serve everything that is pending).
//
// Each channel's modem side is an SccLine: the model records its keying (RTS) and line level
// there and samples the level it hears, eight times per bit, recovering the bit clock from
// the transitions as the DPLL does. DCD is derived from what is heard: a carrier is present
// while transitions keep coming (at least one within 16 bit times), which both a flag stream
// and stuffed data guarantee and a squelched, quiet channel never gives.
#pragma once

#include <cstdint>

// The SCC's clock on the card: 64 × 76800 Hz.
constexpr std::uint32_t kSccModelClockHz = 4915200;
// The rate of a modem that supplies the transmit and receive clocks itself when the chip has
// no DPLL rate to follow (clock mode 3 takes both clocks from the modem).
constexpr std::uint32_t kSccModelModemClockHz = 9600;
// A USCC card wires a 75 Hz source to the CTS input of its channel 1: 75 changes a second.
constexpr std::uint32_t kSccModelCtsChangesPerSecond = 75;

struct SccLine {
  void (*transmit)(void* ctx, std::uint64_t t, bool keyed, bool level);
  bool (*hear)(void* ctx, std::uint64_t t);
  void* ctx;
};

// A bit clock: one period is `divisor` cycles of a `hz` clock; ticks counted from `start`.
struct SccBitClock {
  std::uint32_t hz;  // 0: the clock does not run
  std::uint32_t divisor;
  std::uint64_t start;
  std::uint64_t index;  // ticks already processed
  std::uint64_t next;   // instant of the next tick
};

struct SccFifoEntry {
  std::uint8_t data;
  std::uint8_t status;  // read register 1 bits of this character
};

struct SccModelChannel {
  std::uint8_t wr[16];
  std::uint8_t pointer;
  SccLine line;
  bool has_line;
  bool cts_clock;  // CTS follows the card's 75 Hz source (USCC channel 1)

  // External/status inputs and latches.
  bool dcd;
  bool cts;
  bool hunt;       // sync/hunt
  bool abort;      // break/abort
  bool eom_latch;  // transmit underrun/EOM
  bool ext_latched;
  std::uint8_t ext_snapshot;   // read register 0 as latched
  std::uint8_t ext_reference;  // status bits at the last latch, for change detection
  bool ext_ip;

  // DPLL commands of write register 14.
  bool dpll_on;
  bool dpll_from_brg;

  // Transmitter.
  std::uint8_t tx_buffer;
  bool tx_full;
  bool tx_ip;
  bool tx_in_frame;
  bool tx_closing;  // check sequence or abort going out, the closing flag next
  std::uint16_t tx_crc;
  int tx_ones;
  std::uint64_t tx_bits;  // raw bits to send, oldest in bit 0
  int tx_bit_count;
  bool tx_level;
  bool line_keyed;  // as last recorded on the line
  bool line_level;
  SccBitClock tx_clock;

  // Receiver.
  SccFifoEntry fifo[3];
  int fifo_count;
  bool rx_locked;  // a special condition was read: locked until the error reset
  std::uint8_t rr1_latched;
  std::uint8_t last_data;
  int rx_ones;
  bool rx_held;  // one data bit held back: the first 0 of a closing flag is no data
  bool rx_held_bit;
  bool rx_held_droppable;
  std::uint16_t rx_crc;
  std::uint8_t rx_acc;
  int rx_acc_count;
  bool rx_pending;  // a whole byte waiting for the next one or the closing flag
  std::uint8_t rx_pending_byte;
  SccBitClock rx_clock;  // eight samples per bit
  int rx_phase;
  bool rx_heard;         // level at the last sample
  bool rx_bit_level;     // level at the last bit centre (NRZI reference)
  int rx_quiet_bits;     // bits since the last transition
  SccBitClock zc_clock;  // baud-rate generator zero counts, while their interrupt is enabled
  SccBitClock cts_source;
};

struct SccModelChip {
  SccModelChannel ch[2];  // A, B
  std::uint8_t wr2;       // interrupt vector, shared by both channels
  std::uint8_t wr9;       // master interrupt control, shared
};

enum SccModelLayout : std::uint8_t { kSccLayoutOscc = 0, kSccLayoutUscc = 1 };

struct SccModel {
  SccModelChip chip[2];
  SccModelLayout layout;
  std::uint64_t now;
  void (*interrupt)(void* ctx);
  void* interrupt_ctx;
  bool int_output;  // the interrupt output after the last step
  bool in_interrupt;
};

// Both chips in their hardware-reset state at instant t0.
void scc_model_init(SccModel* m, SccModelLayout layout, std::uint64_t t0);
// Channel 0 to 3 of the card (chip = channel / 2, A = even): its modem side.
void scc_model_set_line(SccModel* m, int channel, SccLine line);
void scc_model_set_interrupt(SccModel* m, void (*interrupt)(void* ctx), void* ctx);

// Register access by offset 0 to 7 from the card's address, in the card's layout.
std::uint8_t scc_model_in(SccModel* m, std::uint16_t offset);
void scc_model_out(SccModel* m, std::uint16_t offset, std::uint8_t value);

// Works through every event up to instant t (t before the model's time does nothing).
void scc_model_run(SccModel* m, std::uint64_t t);
// Moves the model to instant t without working through the time between (after a stall of
// the whole machine): every clock starts again at t, bits of that time are lost.
void scc_model_skip_to(SccModel* m, std::uint64_t t);
// The interrupt output: master enable and at least one enabled interrupt pending.
bool scc_model_interrupt_output(const SccModel* m);
