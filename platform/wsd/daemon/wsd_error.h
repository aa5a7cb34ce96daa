// The error domain of the daemon's own failures (options, listeners,
// plug-ins). Messages are for the operator and name what failed.
#pragma once

#include <glib.h>

#define WSD_ERROR (wsd_error_quark())
GQuark wsd_error_quark(void);

enum wsd_error_code
{
    WSD_ERROR_INVALID_OPTION = 1,
    WSD_ERROR_LISTEN = 2,
    WSD_ERROR_PLUGIN = 3,
    WSD_ERROR_USERS = 4,
};
