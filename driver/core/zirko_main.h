// The program: read the options, then install, show the usage, run the terminal or unload.
#pragma once

int zirko_main(int argc, const char* const* argv);
