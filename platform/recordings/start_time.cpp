// StartTime=: the UTC of a recording's first frame.
#include "recordings.h"

std::optional<gint64> recordings_parse_start_time(const char *text)
{
    if (text == nullptr)
        return std::nullopt;
    // A time without a zone names no instant: no default zone is given, so
    // GLib refuses it.
    g_autoptr(GDateTime) parsed = g_date_time_new_from_iso8601(text, nullptr);
    if (parsed == nullptr)
        return std::nullopt;
    return g_date_time_to_unix(parsed) * G_USEC_PER_SEC + g_date_time_get_microsecond(parsed);
}
