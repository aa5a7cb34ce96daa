// Serving until SIGINT or SIGTERM arrives.
#pragma once

#include <glib.h>

#include <functional>

#include "http_server.h"

// What the daemon does beside HTTP as serving starts and ends.
struct server_events
{
    // Once the listeners are served, before they are announced; FALSE with
    // error set stops the server again.
    std::function<gboolean(GError **)> started;
    // On each SIGHUP.
    std::function<void()> reload;
    // On SIGINT or SIGTERM, before the HTTP server stops.
    std::function<void()> stopping;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in the
// threads started after) and waits for them; call before any other thread
// exists. Announces each listener on stdout once it is served; stopping lets
// the requests already received be answered. FALSE with error set when
// serving cannot start; TRUE after a clean stop.
gboolean server_run(http_server_setup setup, const server_events &events, GError **error);
