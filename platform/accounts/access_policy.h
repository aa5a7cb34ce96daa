// The ONVIF default access policy: which access class an action belongs to and
// which classes each user level may use.
#pragma once

#include <glib.h>

#include "user_level.h"

typedef enum
{
    WSD_ACCESS_PRE_AUTH = 1 << 0,
    WSD_ACCESS_READ_SYSTEM = 1 << 1,
    WSD_ACCESS_READ_SYSTEM_SENSITIVE = 1 << 2,
    WSD_ACCESS_READ_SYSTEM_SECRET = 1 << 3,
    WSD_ACCESS_WRITE_SYSTEM = 1 << 4,
    WSD_ACCESS_UNRECOVERABLE = 1 << 5,
    WSD_ACCESS_READ_MEDIA = 1 << 6,
    WSD_ACCESS_ACTUATE = 1 << 7,
} wsd_access_class;

// Sets *access_class for a known action ("trp:GetReplayUri" ...) and returns
// TRUE; FALSE for NULL or an action the policy does not name.
gboolean access_policy_class_of(const char *action, wsd_access_class *access_class);

// TRUE when level may use access_class.
gboolean access_policy_allows(wsd_user_level level, wsd_access_class access_class);
