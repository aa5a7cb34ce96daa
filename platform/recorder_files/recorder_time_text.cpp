/*
 * Converts between microseconds since the epoch and the text form, cutting to milliseconds on the
 * way out.
 */
#include "recorder_time_text.h"

#include <time.h>

#include <cstdio>

std::string recorder_time_text(gint64 utc_us)
{
    // Plain division rounds towards zero; this rounds down so that millis is not negative: -1
    // gives second -1 and 999 ms, "1969-12-31T23:59:59.999Z".
    const gint64 seconds = utc_us >= 0 ? utc_us / G_USEC_PER_SEC : (utc_us - G_USEC_PER_SEC + 1) / G_USEC_PER_SEC;
    const int millis = static_cast<int>((utc_us - seconds * G_USEC_PER_SEC) / 1000);
    const time_t whole = static_cast<time_t>(seconds);
    struct tm parts;
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

std::optional<gint64> recorder_time_parse(const char *text)
{
    if (text == nullptr)
        return std::nullopt;
    // No default zone is passed, so text without one is refused.
    g_autoptr(GDateTime) time = g_date_time_new_from_iso8601(text, nullptr);
    if (time == nullptr)
        return std::nullopt;
    return g_date_time_to_unix(time) * G_USEC_PER_SEC + g_date_time_get_microsecond(time);
}
