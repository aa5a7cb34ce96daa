/*
 * Derives each wait from the failure count: 1, 2, 4, 8, 16, then 30 seconds.
 */
#include "reconnect_backoff.h"

guint reconnect_backoff::next_seconds()
{
    guint wait = first_seconds;
    for (guint step = 0; step < failures && wait < max_seconds; step++)
        wait *= 2;
    if (failures < G_MAXUINT)
        failures++;
    return MIN(wait, max_seconds);
}
