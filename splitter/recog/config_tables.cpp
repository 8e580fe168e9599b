#include "splitter/recog/config_tables.h"

HeaderDefs header_defs;
CodeDefs code_defs;
Prompt* global_prompts = nullptr;
MyCalls my_calls;
MonthNames month_names;
