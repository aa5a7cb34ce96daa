// A kind of log line that clients can make repeat: one per connection, per
// refused request, per failed accept. Each kind is written at most once a
// second, with how many were held back since the last one written, so that
// a flood of connections cannot flood the log. Safe from any thread.
#pragma once

#include <glib.h>

#include <mutex>

#include "warning_rate_limit.h"

struct limited_log
{
    explicit limited_log(GLogLevelFlags level = G_LOG_LEVEL_MESSAGE) : level(level)
    {
    }

    const GLogLevelFlags level;
    std::mutex lock;
    warning_rate_limit limit;
};

// Writes the line at kind's level unless one of kind was written less than a
// second ago; the count held back is appended.
void limited_log_message(limited_log &kind, const char *format, ...) G_GNUC_PRINTF(2, 3);
