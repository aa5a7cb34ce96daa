#include "base_fault.h"

std::string base_fault_time(gint64 us)
{
    g_autoptr(GDateTime) time = g_date_time_new_from_unix_utc(us / G_USEC_PER_SEC);
    if (!time)
        return "1970-01-01T00:00:00Z";
    g_autofree gchar *text = g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ");
    return text;
}

std::string base_fault_detail(const char *element, gint64 now_us, const std::string &extra)
{
    return std::string("<") + element +
           " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:wsrf-r=\"http://docs.oasis-open.org/wsrf/r-2\""
           " xmlns:wsrf-bf=\"http://docs.oasis-open.org/wsrf/bf-2\"><wsrf-bf:Timestamp>" +
           base_fault_time(now_us) + "</wsrf-bf:Timestamp>" + extra + "</" + element + ">";
}
