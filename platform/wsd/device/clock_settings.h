// What SetSystemDateAndTime keeps of the clock: how it is said to be set
// (NTP or by hand), the time zone and the daylight-saving flag. The device
// never sets the host's clock: recordings and UsernameToken times follow it.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

struct clock_settings
{
    bool ntp = false;                     // DateTimeType NTP, else Manual
    std::optional<bool> daylight_savings; // as last set; unset: what the zone says
    std::optional<std::string> time_zone; // a POSIX TZ rule
};

// FALSE with error set when the settings cannot be read or hold values that
// are none of these.
gboolean clock_settings_read(clock_settings *settings, GError **error);

// Keeps every field that is set. FALSE with error set when it cannot.
gboolean clock_settings_write(const clock_settings &settings, GError **error);
