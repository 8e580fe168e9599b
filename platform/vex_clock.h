// The wall clock, as the splitter shows it in its logs and uses for dates missing in headers.
#pragma once

#include <string>

namespace platform {

// Local time in the standard library's ctime form without its line end:
// "Wed Jun 30 21:49:08 1993".
// The text stays valid until the next call.
const std::string& clock_text();

}  // namespace platform
