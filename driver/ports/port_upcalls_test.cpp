// The up-calls of the layers above, as test doubles for the port tests.
#include "driver/ports/port_upcalls.h"

#include <string>
#include <vector>

#include "driver/buffers/buffer_upcalls.h"

std::vector<std::string> port_log_lines;

void port_log(const char* text) {
  port_log_lines.push_back(text);
}

void port_frame_received(int) {}

int link_services_run = 0;

void run_link_service() {
  ++link_services_run;
}

void timer_tick_done() {}
