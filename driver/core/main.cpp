#include "driver/core/zirko_main.h"
#include "platform/daemon.h"

int main(int argc, char** argv) {
  daemon_note_inherited();
  return zirko_main(argc, argv);
}
