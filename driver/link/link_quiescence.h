// Whether the link layer has anything under way that its clock must drive: for a driver that
// may sleep across timer ticks while nothing happens.
#pragma once

#include "driver/buffers/buffers.h"
#include "driver/link/frame.h"
#include "driver/link/link_block.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"

// True when every LinkBlock is idle with no timer or response of its own pending and nothing
// on its queues, no frame waits for the layer 3 or the service, and no port works under a
// DAMA master or counts down its DAMA time. The service pass then changes nothing that a late
// pass would not change in the same way.
inline bool links_quiescent() {
  if (active_links != 0 || !queue_empty(l2_input) || !queue_empty(discard_queue) ||
      (l3_queue != nullptr && !queue_empty(l3_queue)))
    return false;
  for (int i = 0; i < link_count; ++i) {
    const LinkBlock& link = link_table[i];
    if (link.state != 0 || link.t1 != 0 || link.t2 != 0 || link.pending_s != 0 ||
        link.send_count != 0 || link.recv_count != 0 || !queue_empty(&link.send_queue) ||
        !queue_empty(&link.recv_queue))
      return false;
  }
  for (int p = 0; p < kPortCount; ++p)
    if (port_in_dama(p) || port_link_params[p].dama_timeout != 0) return false;
  return true;
}
