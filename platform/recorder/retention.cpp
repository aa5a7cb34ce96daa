/*
 * Converts retention text to microseconds and tests whether a segment has outlived it.
 */
#include "retention.h"

#include "duration/duration.h"

std::optional<gint64> retention_parse(const char *text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    gint64 seconds = 0;
    if (wsd_parse_xsd_durationl(text, &seconds) != DURATION_OK || seconds < 0)
        return std::nullopt;
    return seconds * G_USEC_PER_SEC;
}

bool retention_expired(gint64 end_us, gint64 retention_us, gint64 now_us)
{
    // Strictly less: a segment exactly at its limit stays for now.
    return retention_us > 0 && end_us < now_us - retention_us;
}
