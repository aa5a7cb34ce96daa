// The accept loop: hands connections to the worker pool until SIGINT or
// SIGTERM arrives, then shuts the pool down.
#pragma once

#include <glib.h>

#include <vector>

#include "listeners.h"

// Blocks SIGINT and SIGTERM in the calling thread (and so in the workers it
// starts) and turns them into the loop's stop request; call before any other
// thread exists. Announces each listener on stdout once it is served.
// FALSE with error set when serving cannot start; TRUE after a clean stop.
gboolean server_run(const std::vector<listener> &listeners, int threads, GError **error);
