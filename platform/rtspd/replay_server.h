// The RTSP server: gst-rtsp-server's ONVIF server making replay clients, with
// a bound on the connections it keeps at once.
#pragma once

#include "onvif_classes.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_SERVER (replay_server_get_type())
G_DECLARE_FINAL_TYPE(ReplayServer, replay_server, REPLAY, SERVER, GstRTSPOnvifServer)

ReplayServer *replay_server_new(guint max_clients);

// Hands an accepted connection to the server, or closes it when max_clients
// connections are open already. Takes the socket.
void replay_server_take_connection(ReplayServer *server, GSocket *connection);

G_END_DECLS
