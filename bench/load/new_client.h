// How long a new client waits for its first answer while the server holds
// idle connections: each request connects, asks GetServiceCapabilities,
// reads the whole answer and closes.
#pragma once

#include <glib.h>

#include "latency_summary.h"

struct new_client_result
{
    int idle_wanted = 0;
    // Idle connections that were open while the clients were measured.
    int idle_held = 0;
    gint64 answered = 0;
    gint64 failures = 0;
    latency_summary latency;
};

// Opens idle connections (from loopback addresses other than the clients',
// within the server's per-address limit), then runs new clients for seconds,
// at most max_requests of them.
new_client_result measure_new_client(int port, int idle, double seconds, gint64 max_requests);
