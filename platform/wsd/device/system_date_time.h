// GetSystemDateAndTime and SetSystemDateAndTime: the host's clock, with the
// time zone and settings clients gave.
#pragma once

#include <glib.h>

#include "clock_settings.h"
#include "soapH.h"
#include "time_zone.h"

// The clock's reading at now in zone with settings, as a new record in
// soap's context.
tt__SystemDateTime *system_date_time_new(struct soap *soap, GDateTime *now, const device_zone &zone,
                                         const clock_settings &settings);
