// A second reading of the duration grammar, kept apart from the parser so
// that the fuzz target can hold the two against each other: an optional "-",
// "P", then in this order and each at most once years, months, days, "T",
// hours, minutes, seconds; nothing around them.
#pragma once

#include <glib.h>

// One of the DURATION_* results; *seconds is written only with DURATION_OK.
int duration_grammar_parse(const char *text, gint64 *seconds);
