// The usage text of -H.
#pragma once

extern const char usage_text[];

void show_usage();
