/*
 * Turns the text of a requested termination time into microseconds of real time, or builds the
 * fault that quotes the accepted range, both measured from the caller's now_us.
 */
#include "termination_time.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "base_fault.h"
#include "duration/duration.h"

bool termination_time_read(const char *text, gint64 now_us, gint64 *termination_us)
{
    gint64 asked = now_us + default_subscription_us;
    // Null or empty text keeps the default; text of blanks alone goes on to the dateTime parser,
    // which refuses it.
    if (text && *text)
    {
        gint64 seconds = 0;
        const char *start = text + strspn(text, " \t\r\n");
        // A duration starts with 'P', or '-' when negative, while a dateTime starts with its
        // year's digits.
        if (*start == 'P' || *start == '-')
        {
            if (wsd_parse_xsd_durationl(start, &seconds) != DURATION_OK)
                return false;
            asked = now_us + seconds * G_USEC_PER_SEC;
        }
        else
        {
            // UTC applies only when the text carries no offset of its own.
            g_autoptr(GTimeZone) utc = g_time_zone_new_utc();
            g_autoptr(GDateTime) when = g_date_time_new_from_iso8601(start, utc);
            if (!when)
                return false;
            asked = g_date_time_to_unix(when) * G_USEC_PER_SEC + g_date_time_get_microsecond(when);
        }
    }
    // A time equal to now is refused too. One 48 hours ahead passes and is cut to 24 hours below.
    if (asked <= now_us)
        return false;
    *termination_us = std::min(asked, now_us + longest_subscription_us);
    return true;
}

int termination_time_fault(struct soap *soap, const char *element, gint64 now_us, const char *reason)
{
    // The earliest taken is the first whole second after now.
    const std::string times = "<wsnt:MinimumTime>" + base_fault_time(now_us + G_USEC_PER_SEC) +
                              "</wsnt:MinimumTime><wsnt:MaximumTime>" +
                              base_fault_time(now_us + longest_subscription_us) + "</wsnt:MaximumTime>";
    return base_fault_record(soap, element, reason, now_us, times);
}
