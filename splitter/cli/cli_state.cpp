#include "splitter/cli/cli_state.h"

namespace vex {

SelectionList selection_list;

}  // namespace vex
