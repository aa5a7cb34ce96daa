// A POST leg past its declared body. Players declare a length (32767, say)
// and then write their RTSP requests on that one connection for as long as
// the session lasts: by the tunnel convention the server never answers the
// POST and reads it until the client closes. libmicrohttpd ends a request at
// its declared length and would read what follows as a new request, so the
// connection is taken over there with an upgrade answer: libmicrohttpd hands
// over the socket (over TLS, its end of the decrypted stream) with whatever it
// had read past the body, and the relay thread reads it from then on.
// libmicrohttpd upgrades HTTP/1.1 requests only; an HTTP/1.0 leg ends at its
// declared body.
#pragma once

#include <glib.h>
#include <microhttpd.h>

struct tunnel_leg;

// Whether a request of this HTTP version can be continued past its body.
bool continued_post_possible(const char *version);

// Queues the upgrade answer to the POST leg whose declared body is used up.
MHD_Result continued_post_answer(MHD_Connection *connection, tunnel_leg *leg);

// Watches the client's end of a continued leg for input while the leg's
// buffer for the RTSP server has room.
void continued_post_update_interest(tunnel_leg *leg);

// The client's end of a continued leg is ready: what it sent joins the bytes
// for the RTSP server; its end unpairs the leg, and the tunnel waits for a
// new POST leg.
void continued_post_read(tunnel_leg *leg);

// Over TLS, libmicrohttpd forwards the stream through a socket pair and never
// passes on that the client has closed: called now and then (now monotonic),
// this looks at the connection's own socket and ends the leg (as
// continued_post_read does) once the client has closed it and nothing more
// has come for a while.
void continued_post_notice_departure(tunnel_leg *leg, gint64 now);

// Gives the connection back to libmicrohttpd to close; nothing more is read.
void continued_post_close(tunnel_leg *leg);
