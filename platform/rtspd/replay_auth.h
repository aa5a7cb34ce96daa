// RTSP Digest authentication for the device's users (wsd's users file):
// users whose level may replay (the ONVIF access class READ_MEDIA) get the
// replay role. Wrong credentials are throttled as wsd's logins are.
#pragma once

#include <gst/rtsp-server/rtsp-auth.h>

// A new authenticator for the users loaded now.
GstRTSPAuth *replay_auth_new(void);
