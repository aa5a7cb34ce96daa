// How many connections the listeners may hold within the process's limit of
// open descriptors. At its connection limit libmicrohttpd refuses newcomers
// and stops accepting; out of descriptors its accept fails at once each time
// it polls, and a worker thread with no connection of its own spins on it.
#pragma once

#include <stddef.h>
#include <sys/resource.h>

// The connections each of listeners listeners (each served by threads
// threads) may hold, at most wanted, so that with all of them full the
// process keeps descriptors for its own work (poll and wake-up descriptors,
// the files a request writes, the log). 0 when open_files leaves none.
unsigned descriptor_budget_connections(unsigned wanted, size_t listeners, unsigned threads, rlim_t open_files);
