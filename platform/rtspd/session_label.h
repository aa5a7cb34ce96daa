// A session as rtspd's log names it. The ID is all a request needs to name a
// session, so the log shows only enough of it to tell sessions apart.
#pragma once

#include <gst/rtsp-server/rtsp-session.h>

#include <string>

// The ID's first characters and an ellipsis; "-" for no session.
std::string session_label(GstRTSPSession *session);
