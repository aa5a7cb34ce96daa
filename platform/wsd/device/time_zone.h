// The time zone of the device clock, as a POSIX TZ rule.
#pragma once

#include <glib.h>

#include <memory>
#include <string>

// A POSIX TZ rule and the zone GLib reads from it. It never changes once
// made, so that any number of threads may share one.
struct device_zone
{
    device_zone(std::string rule, GTimeZone *zone) : rule(std::move(rule)), zone(zone) {}
    ~device_zone() { g_time_zone_unref(zone); }
    device_zone(const device_zone &) = delete;
    device_zone &operator=(const device_zone &) = delete;

    const std::string rule;
    GTimeZone *const zone; // owned
};

// The zone of text when it is a POSIX rule GLib reads (not a zone file name);
// NULL otherwise.
std::shared_ptr<const device_zone> device_zone_of_rule(const char *text);

// The time zone SetSystemDateAndTime set, else TZ from the environment when
// it is a rule, else the rule that closes the
// device root's /etc/localtime (zone files of version 2 and later end with
// one), else "UTC0". What is read of /etc/localtime is kept until the file
// changes: it is asked for before every login.
std::shared_ptr<const device_zone> device_time_zone(void);

// The rule closing the zone file data: its last line, between newlines. Empty
// when there is none.
std::string zone_file_rule(const std::string &data);
