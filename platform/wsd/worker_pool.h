// A fixed pool of worker threads, each with a SOAP context of its own,
// serving accepted connections one at a time.
#pragma once

#include <glib.h>

struct worker_pool;

// Starts threads workers. NULL with error set when a context or thread
// cannot be had.
worker_pool *worker_pool_start(int threads, GError **error);

// Hands over an accepted connection; the pool closes it.
void worker_pool_submit(worker_pool *pool, int fd);

// Takes no more connections: drops those still waiting, lets requests being
// handled finish, ends idle connections, joins the threads, frees the pool.
void worker_pool_stop(worker_pool *pool);
