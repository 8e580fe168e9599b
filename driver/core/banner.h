// The start-up banner: what was configured, in a box of line-drawing characters.
#pragma once

#include <string>

// The banner's text (UTF-8; every line ends with CR LF).
std::string banner_text();
void show_banner();
