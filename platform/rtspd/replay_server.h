// The RTSP server: gst-rtsp-server's ONVIF server making replay clients, with
// bounds on the connections it keeps at once, in all and per address.
#pragma once

#include "onvif_classes.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_SERVER (replay_server_get_type())
G_DECLARE_FINAL_TYPE(ReplayServer, replay_server, REPLAY, SERVER, GstRTSPOnvifServer)

// At most max_clients connections, per_address of them from one address
// (IPv6: one /64); connections idle for idle_seconds are closed by
// replay_server_close_idle.
ReplayServer *replay_server_new(guint max_clients, guint per_address, guint idle_seconds);

// Hands an accepted connection to the server, or closes it when its address
// holds per_address connections. When max_clients are open, the connection
// without a session that has waited longest since its last answer (or its
// start) is closed to make room; when every one holds a session, the new
// one is closed instead. Takes the socket.
void replay_server_take_connection(ReplayServer *server, GSocket *connection);

// Closes the connections that hold no session and were sent nothing for the
// idle time: idle, half-sent or trickled requests hold no room for ever.
void replay_server_close_idle(ReplayServer *server);

G_END_DECLS
