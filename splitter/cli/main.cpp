// vex, the capture splitter.
#include "platform/vex_console.h"
#include "splitter/cli/run_driver.h"

int main(int argc, char** argv) {
  platform::console_start();
  int code = vex::vex_main(argc, argv);
  platform::console_flush();
  return code;
}
