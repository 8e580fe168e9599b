// XID on a link: the parameters this station offers, the answer to a partner's XID command,
// the XID command this station sends after its SABME was answered, and what both sides
// agreed on taken into the link (the window of I frames and the longest I field).
#pragma once

#include "driver/buffers/buffers.h"
#include "driver/link/link_block.h"
#include "driver/link/xid.h"

// What this station offers on `link`.
XidParams link_own_xid(const LinkBlock* link);
// An XID frame for `link` being processed (its read position after the control field): a
// command is answered with the agreed parameters, a response to this station's command is
// taken in. An information field that is no XID field is ignored, as is XID before the link
// is connected. Frees `m`.
void link_xid_frame(LinkBlock* link, Message* m);
// Sends this station's XID command on a connected modulo-128 link.
void link_send_xid(LinkBlock* link);
