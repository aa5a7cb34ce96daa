// The HTTP server: libmicrohttpd with epoll, one daemon per thread on each
// listener, plain or TLS, fed by the listener's acceptor with the
// connections the listener's table admits. A request reaches the handler
// only once it has arrived whole; a slow or idle client holds a connection
// slot, never a thread, and gives it up to a newcomer when every slot is
// taken.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "http_exchange.h"
#include "listeners.h"
#include "options.h"
#include "tls_credentials.h"

struct http_server;
struct MHD_Connection;

struct http_server_setup
{
    std::vector<listener> listeners;
    const tls_credentials *credentials = nullptr; // for the TLS listeners
    int threads = 4;           // per listener, narrowed to what the descriptor limit holds
    http_limits limits;
    http_path_filter serves_path = nullptr;
    http_handler handler = nullptr;
};

// Serves on every listener of setup, which the server takes over (it closes
// them, also when starting fails). NULL with error set when a listener cannot
// be served.
http_server *http_server_start(http_server_setup setup, GError **error);

// The connection carries a long-lived stream (a tunnel leg): exempt from the
// request deadlines and never closed to make room; it still counts against
// the limits. Call on the connection's own thread, from its handler.
void http_connection_mark_stream(MHD_Connection *connection);

// Closes new connections at once, lets the requests already received be
// answered (for a few seconds at most), closes every connection and frees
// the server.
void http_server_stop(http_server *server);
