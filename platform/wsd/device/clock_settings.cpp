/*
 * Translates clock_settings to three text values in one group of the device's settings, and back.
 * Reading fetches the values, checks the type and the daylight flag, and only then fills the
 * caller's structure. Writing stores the optional values first and the type last.
 */
#include "clock_settings.h"

#include "device_settings.h"

namespace {

constexpr char clock_group[] = "DateTime";
constexpr char type_key[] = "Type";
constexpr char daylight_key[] = "DaylightSavings";
constexpr char zone_key[] = "TimeZone";

gboolean invalid(GError **error, const char *key)
{
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: %s holds no value the device knows", device_settings_path,
                key);
    return FALSE;
}

} // namespace

gboolean clock_settings_read(clock_settings *settings, GError **error)
{
    std::optional<std::string> type, daylight, zone;
    if (!device_setting_get(clock_group, type_key, &type, error) ||
        !device_setting_get(clock_group, daylight_key, &daylight, error) ||
        !device_setting_get(clock_group, zone_key, &zone, error))
        return FALSE;
    // Filled apart from *settings, so that a bad value leaves the caller's structure as it was. A
    // missing type reads as Manual.
    clock_settings read;
    if (type && *type != "NTP" && *type != "Manual")
        return invalid(error, type_key);
    read.ntp = type && *type == "NTP";
    // The match is exact: True or 1 is refused, not taken as false.
    if (daylight && *daylight != "true" && *daylight != "false")
        return invalid(error, daylight_key);
    if (daylight)
        read.daylight_savings = *daylight == "true";
    read.time_zone = zone;
    *settings = std::move(read);
    return TRUE;
}

// An unset optional is skipped, which keeps its stored value instead of clearing it. The values go
// out one call at a time, so a failure can come after earlier ones were passed on.
gboolean clock_settings_write(const clock_settings &settings, GError **error)
{
    if (settings.time_zone && !device_setting_set(clock_group, zone_key, *settings.time_zone, error))
        return FALSE;
    if (settings.daylight_savings &&
        !device_setting_set(clock_group, daylight_key, *settings.daylight_savings ? "true" : "false", error))
        return FALSE;
    return device_setting_set(clock_group, type_key, settings.ntp ? "NTP" : "Manual", error);
}
