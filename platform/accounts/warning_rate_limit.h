// A warning that may repeat many times a second, logged at most once per
// interval.
#pragma once

#include <glib.h>

// Lets a repeated warning through at most once per interval, so a condition
// that persists (no descriptors left, a full queue) cannot flood the log.
class warning_rate_limit
{
  public:
    explicit warning_rate_limit(gint64 interval_microseconds = G_USEC_PER_SEC)
        : interval(interval_microseconds)
    {
    }

    // At now (monotonic microseconds): true when the warning may be logged,
    // with *held_back set to how many were suppressed since the last one
    // logged; false (and one more held back) otherwise.
    bool allow(gint64 now, unsigned *held_back)
    {
        if (logged_once && now - last_logged < interval)
        {
            suppressed++;
            return false;
        }
        logged_once = true;
        last_logged = now;
        *held_back = suppressed;
        suppressed = 0;
        return true;
    }

  private:
    gint64 interval;
    bool logged_once = false;
    gint64 last_logged = 0;
    unsigned suppressed = 0;
};
