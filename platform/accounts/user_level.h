// The ONVIF user levels, lowest first, and anonymous below them all.
#pragma once

extern "C" {

typedef enum
{
    WSD_USER_ANONYMOUS = 0,
    WSD_USER_USER = 1,
    WSD_USER_OPERATOR = 2,
    WSD_USER_ADMINISTRATOR = 3,
} wsd_user_level;
}
