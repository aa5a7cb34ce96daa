/*
 * Lets the kind's limit decide before any formatting, so a held back line costs little.
 */
#include "limited_log.h"

void limited_log_message(limited_log &kind, const char *format, ...)
{
    unsigned held_back = 0;
    {
        // Held for the limit alone, not while the line is formatted and written.
        std::lock_guard<std::mutex> guard(kind.lock);
        if (!kind.limit.allow(g_get_monotonic_time(), &held_back))
            return;
    }
    va_list arguments;
    va_start(arguments, format);
    g_autofree gchar *line = g_strdup_vprintf(format, arguments);
    va_end(arguments);
    if (held_back > 0)
        g_log(G_LOG_DOMAIN, kind.level, "%s (%u more held back)", line, held_back);
    else
        g_log(G_LOG_DOMAIN, kind.level, "%s", line);
}
