/*
 * Formats fault times and assembles the fault's detail as XML text, which soap_fault_with_detail
 * then records.
 */
#include "base_fault.h"

#include "host_faults.h"

std::string base_fault_time(gint64 us)
{
    // Integer division drops the fraction: 1,500,000 us gives 1970-01-01T00:00:01Z.
    g_autoptr(GDateTime) time = g_date_time_new_from_unix_utc(us / G_USEC_PER_SEC);
    if (!time)
        return "1970-01-01T00:00:00Z";
    g_autofree gchar *text = g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ");
    return text;
}

int base_fault_record(struct soap *soap, const char *element, const char *reason, gint64 now_us,
                      const std::string &extra)
{
    // Nothing is escaped here, so element and extra must already be well-formed.
    const std::string detail =
        std::string("<") + element +
        " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:wsrf-r=\"http://docs.oasis-open.org/wsrf/r-2\""
        " xmlns:wsrf-bf=\"http://docs.oasis-open.org/wsrf/bf-2\"><wsrf-bf:Timestamp>" +
        base_fault_time(now_us) + "</wsrf-bf:Timestamp>" + extra + "</" + element + ">";
    return soap_fault_with_detail(soap, false, nullptr, reason, detail.c_str());
}
