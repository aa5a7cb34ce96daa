#include "system_date_time.h"

#include <stdlib.h>

#include "clock_settings.h"
#include "device_operations.h"
#include "host_faults.h"
#include "soap_new.h"
#include "storage_fault.h"

namespace {

// How far a Manual time may be from the host's clock: a client that sets the
// time it read a moment ago is taken at its word, any other is refused.
constexpr gint64 manual_tolerance_s = 5;
constexpr size_t zone_length_max = 64;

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

// The moment date_time names in UTC, or NULL for no valid date and time.
GDateTime *utc_moment_of(const tt__DateTime *date_time)
{
    if (!date_time || !date_time->Date || !date_time->Time)
        return nullptr;
    const tt__Date &date = *date_time->Date;
    const tt__Time &time = *date_time->Time;
    if (date.Year < 1 || date.Year > 9999 || date.Month < 1 || date.Month > 12 || date.Day < 1 ||
        date.Day > g_date_get_days_in_month(static_cast<GDateMonth>(date.Month), static_cast<GDateYear>(date.Year)) ||
        time.Hour < 0 || time.Hour > 23 || time.Minute < 0 || time.Minute > 59 || time.Second < 0 ||
        time.Second > 59)
        return nullptr;
    return g_date_time_new_utc(date.Year, date.Month, date.Day, time.Hour, time.Minute, time.Second);
}

int invalid_date_time(struct soap *soap, const char *reason)
{
    return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:InvalidDateTime", reason);
}

tt__SystemDateTime *system_date_time_new(struct soap *soap, GDateTime *now, const device_zone &zone,
                                         const clock_settings &settings)
{
    g_autoptr(GDateTime) utc = g_date_time_to_utc(now);
    g_autoptr(GDateTime) local = g_date_time_to_timezone(now, zone.zone);

    auto *system = soap_new_zeroed<tt__SystemDateTime>(soap);
    system->DateTimeType = settings.ntp ? tt__SetDateTimeType__NTP : tt__SetDateTimeType__Manual;
    system->DaylightSavings = settings.daylight_savings.value_or(g_date_time_is_daylight_savings(local));
    system->TimeZone = soap_new_zeroed<tt__TimeZone>(soap);
    system->TimeZone->TZ = soap_copy_text(soap, zone.rule.c_str());
    system->UTCDateTime = date_time_new(soap, utc);
    system->LocalDateTime = date_time_new(soap, local);
    return system;
}

int device_get_system_date_and_time(struct soap *soap, _tds__GetSystemDateAndTime *,
                                    _tds__GetSystemDateAndTimeResponse *response)
{
    clock_settings settings;
    g_autoptr(GError) error = nullptr;
    if (!clock_settings_read(&settings, &error))
        return storage_fault(soap, error);
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    response->SystemDateAndTime = system_date_time_new(soap, now, *device_time_zone(), settings);
    return SOAP_OK;
}

// The host's clock is never set: a Manual time is taken only when it agrees
// with the host's, since recordings and UsernameToken times follow the host.
int device_set_system_date_and_time(struct soap *soap, _tds__SetSystemDateAndTime *request,
                                    _tds__SetSystemDateAndTimeResponse *)
{
    if (!request->DateTimeType || !request->DaylightSavings)
        return soap_fault_invalid_argument(soap, "DateTimeType and DaylightSavings are required.");
    clock_settings settings;
    settings.ntp = *request->DateTimeType == tt__SetDateTimeType__NTP;
    settings.daylight_savings = *request->DaylightSavings;
    if (request->TimeZone)
    {
        const char *rule = request->TimeZone->TZ;
        if (!rule || strlen(rule) > zone_length_max || !device_zone_of_rule(rule))
            return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:InvalidTimeZone",
                                    "An invalid time zone was specified: a POSIX TZ rule is expected.");
        settings.time_zone = rule;
    }
    if (!settings.ntp && request->UTCDateTime)
    {
        g_autoptr(GDateTime) asked = utc_moment_of(request->UTCDateTime);
        if (!asked)
            return invalid_date_time(soap, "An invalid date or time was specified.");
        g_autoptr(GDateTime) now = g_date_time_new_now_utc();
        if (llabs(g_date_time_to_unix(asked) - g_date_time_to_unix(now)) > manual_tolerance_s)
            return invalid_date_time(soap, "The device keeps the host's clock, which recordings and logins follow: "
                                           "a time more than 5 s from it is not set.");
    }
    g_autoptr(GError) error = nullptr;
    if (!clock_settings_write(settings, &error))
        return storage_fault(soap, error);
    return SOAP_OK;
}
