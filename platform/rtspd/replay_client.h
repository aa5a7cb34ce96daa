// One RTSP connection: gst-rtsp-server's ONVIF client, with the replay URI's
// query kept out of the mount path, rtspd's own checks before each PLAY and
// the URI's session timeout given to the session; behind wsd's tunnel relay
// it knows the client's own address.
#pragma once

#include <string>

#include "onvif_classes.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_CLIENT (replay_client_get_type())
G_DECLARE_FINAL_TYPE(ReplayClient, replay_client, REPLAY, CLIENT, GstRTSPOnvifClient)

ReplayClient *replay_client_new(void);

// TRUE when the client holds no session and has been sent nothing for
// idle_seconds: a connection that only takes up room.
gboolean replay_client_is_idle(ReplayClient *client, guint idle_seconds);

// The monotonic time (microseconds) since which a client holding no session
// has been sent nothing (its last answer, or its start); G_MAXINT64 while it
// holds one.
gint64 replay_client_waiting_since(ReplayClient *client);

G_END_DECLS

// The client's numeric address: for a tunnel through wsd's relay the one wsd
// named, else the connection's peer ("?" when unknown).
std::string replay_client_address(ReplayClient *client);
