// What the port drivers call in the layers above them; defined by start-up and residency.
#pragma once

// One line for the driver's log (a line lost or regained, a port opened).
void port_log(const char* text);

// One pass of the link-layer service under the driver's re-entrance guard (skipped when the
// host service is running). Called by timer_tick.
void run_link_service();

// Called at the end of every timer tick, after the link service: the host interfaces that
// behave like a polling host program (the pty) make their check here, so they need no clock
// of their own.
void timer_tick_done();
