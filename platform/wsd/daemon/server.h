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

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread started after it, and ignores SIGPIPE. Call before any other thread
// exists: a thread that left them unblocked would take one that arrives while
// the main thread is not waiting, with the default action (ending the
// process). FALSE with error set when they cannot be blocked.
gboolean server_block_signals(GError **error);

// Waits for the signals server_block_signals blocked, in the thread that
// blocked them. Announces each listener on stdout once it is served; stopping
// lets the requests already received be answered. FALSE with error set when
// serving cannot start; TRUE after a clean stop.
gboolean server_run(http_server_setup setup, const server_events &events, GError **error);
