// What the port drivers call in the layers above them; defined by start-up and residency.
#pragma once

// One line for the driver's log (a line lost or regained, a port opened).
void port_log(const char* text);

// One pass of the link-layer service under the driver's re-entrance guard (skipped when the
// host service is running). Called by timer_tick.
void run_link_service();
