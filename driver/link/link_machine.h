// The link procedure of one LinkBlock: the table dispatch, its actions, the sequence checks,
// bursts of I frames, retransmission, polling, frame reject and the host's connect and
// disconnect requests.
#pragma once

#include <cstdint>

#include "driver/link/link_block.h"

// Runs the action of (event, state) and enters the next state; a version 1 link folds every
// state above 4 to 4.
void dispatch(LinkBlock* link, int event);

// Sends RR (1), RNR (5) or REJ (9) now with the tx_ header (command when tx_cmd is set).
void send_s(LinkBlock* link, std::uint8_t kind);
// N(R) of the frame being processed: 1 go on, 0 rejected (FRMR raised).
int check_nr(LinkBlock* link);
// N(S) of the I frame being processed: 1 in sequence (or not connected), 0 not accepted.
int check_ns(LinkBlock* link);
// Frame reject with the reason 1, 3 or 8; only in the connected states.
void frmr_raise(LinkBlock* link, std::uint8_t reason);
// Sends up to n new I frames from send_queue.
// With `poll_last` the last frame of the burst carries P: the partner answers at once.
void send_burst(LinkBlock* link, int n, bool poll_last = false);
// An RR command with P, asking the partner for its state.
void poll_rr(LinkBlock* link);
// Sends every unacknowledged frame again.
void go_back(LinkBlock* link);
// Resends the first unacknowledged frame with P set.
void poll_with_i(LinkBlock* link);
// What T1 running out does (after the retry count was checked).
void t1_expired(LinkBlock* link);

// A call with SABME met DM, FRMR or no answer: the link becomes a modulo-8 one and calls again
// with SABM (state 1 stays).
void sabme_refused(LinkBlock* link);
// Sends the unacknowledged I frame N(S) = ns once more (the answer to SREJ); vs stays.
void resend_one(LinkBlock* link, int ns);

// The host's connect request, after it set own_call, partner_call, path, port and maxframe.
void link_connect(LinkBlock* link);
// The host's disconnect request.
void link_disconnect(LinkBlock* link);
// Sends DISC to the partner now, with the link's version (action M).
void link_send_disc(LinkBlock* link);
// Ends the link from this side: link_reset_sequence, DISC, state 3.
void link_disconnect_now(LinkBlock* link);
