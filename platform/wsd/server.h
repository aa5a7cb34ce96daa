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

// Whether an accept that failed with error_number failed for lack of
// resources (descriptors, buffers, memory): the connection then stays pending,
// and the loop stops watching the listeners for a short while instead of
// retrying at once. Stop signals are still heeded meanwhile, and the failure
// is logged at most once a second.
bool server_accept_should_back_off(int error_number);
