#include "driver/core/zirko_main.h"

int main(int argc, char** argv) {
  return zirko_main(argc, argv);
}
