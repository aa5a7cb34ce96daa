/*
 * Reads the clock once and expresses that single instant twice, in UTC and in the device's zone,
 * so the two readings in an answer agree.
 */
#include "system_date_time.h"

#include "device_operations.h"
#include "soap_new.h"

namespace {

// Takes the fields as moment's own zone shows them, so the caller converts to the wanted zone
// first.
tt__DateTime *date_time_new(struct soap *soap, GDateTime *moment)
{
    auto *date_time = soap_new_zeroed<tt__DateTime>(soap);
    date_time->Time = soap_new_zeroed<tt__Time>(soap);
    date_time->Time->Hour = g_date_time_get_hour(moment);
    date_time->Time->Minute = g_date_time_get_minute(moment);
    date_time->Time->Second = g_date_time_get_second(moment);
    date_time->Date = soap_new_zeroed<tt__Date>(soap);
    g_date_time_get_ymd(moment, &date_time->Date->Year, &date_time->Date->Month, &date_time->Date->Day);
    return date_time;
}

} // namespace

tt__SystemDateTime *system_date_time_new(struct soap *soap, GDateTime *now, const device_zone &zone)
{
    g_autoptr(GDateTime) utc = g_date_time_to_utc(now);
    g_autoptr(GDateTime) local = g_date_time_to_timezone(now, zone.zone);

    auto *system = soap_new_zeroed<tt__SystemDateTime>(soap);
    system->DateTimeType = tt__SetDateTimeType__Manual;
    // Asked of the local time, since UTC has no daylight saving. Under the rule
    // "CET-1CEST,M3.5.0,M10.5.0/3", 12:00 UTC in July is 14:00 local and this is true.
    system->DaylightSavings = g_date_time_is_daylight_savings(local);
    system->TimeZone = soap_new_zeroed<tt__TimeZone>(soap);
    system->TimeZone->TZ = soap_copy_text(soap, zone.rule.c_str());
    system->UTCDateTime = date_time_new(soap, utc);
    system->LocalDateTime = date_time_new(soap, local);
    return system;
}

int device_get_system_date_and_time(struct soap *soap, _tds__GetSystemDateAndTime *,
                                    _tds__GetSystemDateAndTimeResponse *response)
{
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    // The shared pointer returned here lasts until the call ends, which keeps the zone alive while
    // it is read.
    response->SystemDateAndTime = system_date_time_new(soap, now, *device_time_zone());
    return SOAP_OK;
}
