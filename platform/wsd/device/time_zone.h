// The time zone of the device clock, as a POSIX TZ rule.
#pragma once

#include <string>

// TZ from the environment when it is a rule GLib reads (not a zone file
// name), else the rule that closes the device root's /etc/localtime (zone
// files of version 2 and later end with one), else "UTC0".
std::string device_time_zone(void);

// The rule closing the zone file data: its last line, between newlines. Empty
// when there is none.
std::string zone_file_rule(const std::string &data);
