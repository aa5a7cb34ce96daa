// How many sessions the server streams at once. Every session costs CPU
// time at its real-time rate; past the bound a SETUP for a new session is
// answered 453 Not Enough Bandwidth, so that the sessions admitted keep
// their rate instead of all falling behind together.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

// Sessions held at once, for the whole process: set before any request is
// served.
void session_admission_set_max(guint sessions);

// After the request's credentials were checked: TRUE when the request makes
// no new session or one more fits, else it has been answered 453. Requests
// are handled in the clients' one thread, so the count cannot change between
// this check and the session being made.
gboolean session_admission_admit_setup(GstRTSPContext *ctx);
