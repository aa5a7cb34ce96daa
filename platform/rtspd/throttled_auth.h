// gst-rtsp-server's authenticator with the device's login throttle: wrong
// Digest credentials slow their address (and past a bound their account)
// down exactly as wsd's logins do, and one that must wait is answered
// 503 Service Unavailable with Retry-After before its credentials are looked
// at. Users are added with gst_rtsp_auth_add_digest as to the library's own.
#pragma once

#include <gst/rtsp-server/rtsp-auth.h>

G_BEGIN_DECLS

#define THROTTLED_TYPE_AUTH (throttled_auth_get_type())
G_DECLARE_FINAL_TYPE(ThrottledAuth, throttled_auth, THROTTLED, AUTH, GstRTSPAuth)

ThrottledAuth *throttled_auth_new(void);

G_END_DECLS
