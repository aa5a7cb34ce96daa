// How long a job waits before it connects to its camera again: a second
// after the first failure, twice as long after each further one, at most
// 30 s, and a second again once the camera has delivered.
#pragma once

#include <glib.h>

class reconnect_backoff
{
  public:
    static constexpr guint first_seconds = 1;
    static constexpr guint max_seconds = 30;

    // The wait before the next attempt; each call doubles the one after it.
    guint next_seconds();

    // The camera delivered: the next failure waits first_seconds again.
    void reset() { failures = 0; }

  private:
    guint failures = 0;
};
