// What the port drivers call in the layers above them; defined by start-up and residency.
#pragma once

// One line for the driver's log (a line lost or regained, a port opened).
void port_log(const char* text);
