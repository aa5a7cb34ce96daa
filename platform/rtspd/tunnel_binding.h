// A tunnel (RTSP over HTTP, GET and POST legs, straight to rtspd's port or
// through wsd's relay) is its client's: the library joins a POST leg to the
// GET leg by cookie alone, also a new one after the client's own POST leg
// has closed. A request that comes on a POST leg from another address than
// the GET leg's is not acted on, and that leg is cut: the tunnel waits for
// its client's next POST leg as it would after any other. Once a user has
// logged in on a tunnel, the tunnel is that user's: credentials of another
// are refused as wrong ones are.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

// TRUE unless ctx's request came on a POST leg of another address than its
// tunnel's GET leg. It is not answered: the answer would go to the GET leg.
gboolean tunnel_binding_admit(GstRTSPContext *ctx);

// TRUE unless client's connection is a tunnel on which another user than
// user logged in before; the first user to log in on a tunnel binds it.
gboolean tunnel_binding_admit_user(GstRTSPClient *client, const char *user);
