// GetSystemDateAndTime: the device clock, set by hand (no NTP client here).
#pragma once

#include <glib.h>

#include "soapH.h"

// The clock's reading at now in the time zone given by rule (a POSIX TZ
// rule; one GLib cannot read counts as UTC), as a new record in soap's context.
tt__SystemDateTime *system_date_time_new(struct soap *soap, GDateTime *now, const char *rule);
