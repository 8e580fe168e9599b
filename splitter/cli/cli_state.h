// The state of the command-line half of the splitter that lives for the whole run.
#pragma once

#include "splitter/cli/selection.h"

namespace vex {

// The entry numbers chosen by ranges or an index file; empty when a board is selected.
extern SelectionList selection_list;

}  // namespace vex
