// The RTSP server: gst-rtsp-server's ONVIF server making replay clients, with
// a bound on the connections it keeps at once.
#pragma once

#include "onvif_classes.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_SERVER (replay_server_get_type())
G_DECLARE_FINAL_TYPE(ReplayServer, replay_server, REPLAY, SERVER, GstRTSPOnvifServer)

// Connections beyond max_clients are refused; connections idle for
// idle_seconds are closed by replay_server_close_idle.
ReplayServer *replay_server_new(guint max_clients, guint idle_seconds);

// Hands an accepted connection to the server, or closes it when max_clients
// connections are open already. Takes the socket.
void replay_server_take_connection(ReplayServer *server, GSocket *connection);

// Closes the connections that hold no session and were sent nothing for the
// idle time: idle, half-sent or trickled requests hold no room for ever.
void replay_server_close_idle(ReplayServer *server);

G_END_DECLS
