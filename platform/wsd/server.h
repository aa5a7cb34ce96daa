// Serving until SIGINT or SIGTERM arrives.
#pragma once

#include <glib.h>

#include "http_server.h"

// Blocks SIGINT and SIGTERM in the calling thread (and so in the server
// threads it starts) and waits for one of them; call before any other thread
// exists. Announces each listener on stdout once it is served; stopping lets
// the requests already received be answered. FALSE with error set when
// serving cannot start; TRUE after a clean stop.
gboolean server_run(http_server_setup setup, GError **error);
