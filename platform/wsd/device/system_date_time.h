// GetSystemDateAndTime: the device clock, set by hand (no NTP client here).
#pragma once

#include <glib.h>

#include "soapH.h"
#include "time_zone.h"

// The clock's reading at now in zone, as a new record in soap's context.
tt__SystemDateTime *system_date_time_new(struct soap *soap, GDateTime *now, const device_zone &zone);
