// The texts a GError contributes to faults and log lines. A failing device
// call may leave no error record at all.
#pragma once

#include <glib.h>

// The detail of a fault: the error's message, or no detail without a record.
static inline const char *error_detail(const GError *error)
{
    return error != nullptr ? error->message : nullptr;
}

// The text a log line shows: the error's message, or "" without a record.
static inline const char *error_log_text(const GError *error)
{
    return error != nullptr ? error->message : "";
}
