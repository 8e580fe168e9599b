// The link state machine as one constant table: for every event (row) and link state (column)
// an action and the next state.
#pragma once

#include <cstdint>

constexpr int kEventCount = 19;
constexpr int kStateCount = 16;

// Events, the rows of the table.
enum LinkEvent : std::uint8_t {
  kEvIPoll = 0,    // I frame, P set
  kEvI = 1,        // I frame, P clear
  kEvRRPoll = 2,   // RR or REJ command with P set
  kEvRR = 3,       // RR or REJ otherwise
  kEvRNRPoll = 4,  // RNR command with P set
  kEvRNR = 5,      // RNR otherwise
  kEvSABM = 6,
  kEvDISC = 7,
  kEvRRFinal = 8,   // RR or REJ response with F set
  kEvRNRFinal = 9,  // RNR response with F set
  kEvUA = 10,
  kEvDM = 11,
  kEvFRMR = 12,
  kEvOwnBusy = 13,
  kEvOwnReady = 14,
  kEvT1 = 15,  // T1 ran out, retry limit not reached
  kEvT3 = 16,
  kEvIOutOfSeq = 17,     // I frame out of sequence, P clear
  kEvIOutOfSeqPoll = 18  // I frame out of sequence, P set
};

// Link states, reported to the host by number.
enum LinkState : std::uint8_t {
  kStateIdle = 0,
  kStateConnecting = 1,
  kStateFrameReject = 2,
  kStateDisconnecting = 3,
  kStateConnected = 4,
  kStateRejSent = 5,
  kStateRecovery = 6,
  kStateOwnBusy = 7,
  kStatePeerBusy = 8,
  kStateBothBusy = 9,
  kStateRecoveryOwnBusy = 10,
  kStateRecoveryPeerBusy = 11,
  kStateRecoveryBothBusy = 12,
  kStateRejOwnBusy = 13,
  kStateRejPeerBusy = 14,
  kStateRejBothBusy = 15
};

// Actions, the letters of the table:
//   A schedule RR, B schedule RNR, C schedule REJ (answered when T2 runs out), D nothing,
//   E poll with RR, F answer RR, G poll with RNR, H answer RNR, I answer REJ, J answer DM,
//   K answer UA, L send SABM, M send DISC, N send FRMR.
enum class LinkAction : std::uint8_t { A, B, C, D, E, F, G, H, I, J, K, L, M, N };

struct StateCell {
  LinkAction action;
  std::uint8_t next;
};

extern const StateCell state_table[kEventCount][kStateCount];
