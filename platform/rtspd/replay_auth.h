// RTSP Digest authentication for the device's users (wsd's users file):
// users whose level may replay (the ONVIF access class READ_MEDIA) get the
// replay role. Wrong credentials are throttled as wsd's logins are.
#pragma once

#include <gst/rtsp-server/rtsp-auth.h>

// A new authenticator for the users loaded now.
GstRTSPAuth *replay_auth_new(void);

// Before a login is checked: loads the users file again when it changed (the
// device service and onvif-user write it) and gives auth, made by
// replay_auth_new, the users loaded now, so that a change is in force for the
// next login without a signal.
void replay_auth_follow_users(GstRTSPAuth *auth);
