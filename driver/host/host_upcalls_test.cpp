// What the layers below ask of start-up and residency, which these tests do not link.
#include "driver/ports/port_upcalls.h"

void port_log(const char*) {}
void run_link_service() {}
void timer_tick_done() {}
