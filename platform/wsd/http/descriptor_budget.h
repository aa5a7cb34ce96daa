// How many threads and connections the listeners may have within the
// process's limit of open descriptors. At its connection limit the server
// refuses newcomers; out of descriptors libmicrohttpd's accept fails at once
// each time it polls, and a thread spins on it.
#pragma once

#include <stddef.h>
#include <sys/resource.h>

// The threads each of listeners listeners may have, at most wanted and at least 1, so that every thread
// keeps room for a few connections.
unsigned descriptor_budget_threads(unsigned wanted, size_t listeners, rlim_t open_files);

// The connections each of listeners listeners (each served by threads
// threads) may hold, at most wanted, so that with all of them full the
// process keeps descriptors for its own work (listening sockets, poll and
// wake-up descriptors, the files a request writes, the log). 0 when
// open_files leaves none.
unsigned descriptor_budget_connections(unsigned wanted, size_t listeners, unsigned threads, rlim_t open_files);
