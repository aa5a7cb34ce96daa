// xsd:duration text -> signed count of seconds.
#pragma once

#include <glib.h>

extern "C" {

enum duration_result
{
    DURATION_OK = 0,
    DURATION_PARSE_ERROR = -1,
    DURATION_UNDETERMINED = -2,
    DURATION_OVERFLOW = -3,
};

// Parses days, hours, minutes and seconds ("P1DT2H3M4.5S", optionally with a
// leading "-"); years and months give DURATION_UNDETERMINED, a total above
// 4294967295 seconds DURATION_OVERFLOW. *seconds is written only with DURATION_OK.
int wsd_parse_xsd_durationl(const char *text, gint64 *seconds);
}
