// RTSP-over-HTTP tunnels relayed to the device's RTSP server on loopback.
// Each leg of a tunnel is a connection of the HTTP server plus one TCP
// connection to the RTSP server, which itself joins the GET and POST legs by
// their cookie. One relay thread moves the bytes of every tunnel: the GET
// leg's answer is streamed, its connection suspended while the RTSP server
// has nothing to send; the POST leg's body is passed on as it arrives, and
// what its client sends past the body too (continued_post.h).
#pragma once

#include <glib.h>
#include <microhttpd.h>
#include <stddef.h>

struct tunnel_relay;
struct tunnel_leg;

struct tunnel_limits
{
    unsigned tunnels = 64;         // open at once, each a GET leg and at most one POST leg
    unsigned pairing_seconds = 10; // a GET leg waits this long for the RTSP server's answer and for its POST leg,
                                   // a POST leg for its GET leg's answer
};

// Starts the relay thread. NULL with error set when it cannot start.
tunnel_relay *tunnel_relay_start(const tunnel_limits &limits, GError **error);

// Ends every tunnel and refuses new ones; every connection the relay had
// suspended is resumed, so the HTTP server can stop.
void tunnel_relay_close(tunnel_relay *relay);

// Stops the relay thread and frees the relay. The HTTP server has stopped:
// it holds no leg any more.
void tunnel_relay_stop(tunnel_relay *relay);

// Answers a request whose path tunnel_request_serves, called as libmicrohttpd
// calls its access handler; target is the request target as sent (path and
// query), client_address the connection's numeric peer address ("" when
// unknown), version the request's HTTP version and *leg the request's own
// slot, NULL at the first call. Refusals are answered here too.
MHD_Result tunnel_relay_answer(tunnel_relay *relay, MHD_Connection *connection, const char *method,
                               const char *target, const char *client_address, const char *version,
                               const char *upload_data, size_t *upload_data_size, tunnel_leg **leg);

// The server is done with the request of leg (NULL allowed).
void tunnel_relay_leg_done(tunnel_relay *relay, tunnel_leg *leg);
