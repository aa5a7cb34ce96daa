// Who may use an RTSP session: the user whose credentials made it.
// gst-rtsp-server finds a session by its ID alone, and IDs travel in clear, so
// every request that names a session is authenticated here and answered
// 454 Session Not Found unless its credentials are the owner's: to anyone
// else the session does not exist.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

// The token field that names the user a token was given to.
#define SESSION_OWNER_TOKEN_FIELD "replay.user"

// The session client made belongs to the user of token (NULL: to requests
// without one).
void session_owner_claim(GstRTSPClient *client, GstRTSPSession *session, const GstRTSPToken *token);

// The user whose session it is; NULL for none.
const char *session_owner_of(GstRTSPSession *session);

// The user whose credentials token stands for; NULL for none.
const char *session_owner_token_user(const GstRTSPToken *token);

// Before the library acts on ctx->session: authenticates the request with
// auth when it is not yet, and TRUE when it is the owner's. Otherwise it has
// been answered 454, and the client does not keep watching the session (so
// its close does not stop the owner's stream).
gboolean session_owner_admit(GstRTSPAuth *auth, GstRTSPContext *ctx);
