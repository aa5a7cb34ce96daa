// What one user's sessions may hold. Every session keeps a prepared media
// (a pipeline, its threads and descriptors), so: a session set up and never
// played ends once the idle timeout has passed, whatever session_timeout
// it asked for, and one user holds at most a bounded number of sessions;
// a SETUP for one more is answered 503 (a claim of the name suffices: the
// refusal tells no more than that the name holds its bound).
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

// Sessions one user may hold at once (16 unless set): for the whole process,
// set before any request is served.
void session_bounds_set_per_user(guint sessions);

// The session has just been made.
void session_bounds_started(GstRTSPSession *session);

// A PLAY of ctx->session has been answered (the client's play_request).
void session_bounds_played(GstRTSPClient *client, GstRTSPContext *ctx);

// Before a SETUP that makes a new session, and before its media is
// prepared: TRUE when the user it is, or claims to be, may hold one more,
// else it has been answered 503.
gboolean session_bounds_admit_setup(GstRTSPContext *ctx);

// Ends pool's sessions that were never played and were set up idle_seconds
// ago or more; how many.
guint session_bounds_end_unplayed(GstRTSPSessionPool *pool, guint idle_seconds);
