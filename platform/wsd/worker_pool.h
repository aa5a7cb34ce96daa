// A fixed pool of worker threads, each with a SOAP context of its own,
// serving accepted connections one at a time.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <sys/resource.h>

struct connection_state;
struct worker_pool;

// Starts threads workers. NULL with error set when a context or thread
// cannot be had.
worker_pool *worker_pool_start(int threads, GError **error);

// Hands over an accepted connection; the pool closes it.
void worker_pool_submit(worker_pool *pool, int fd);

// Takes no more connections: drops those still waiting, lets requests being
// handled finish, ends idle connections, joins the threads, frees the pool.
void worker_pool_stop(worker_pool *pool);

// How many connections may wait for a worker under the given descriptor limit
// (the soft RLIMIT_NOFILE) with threads workers: what is left after a reserve
// for the process's other descriptors (standard streams, listeners, the
// signal descriptor, files the handlers open, one connection per worker),
// never more than 1024, and never so few that a burst cannot reach idle
// workers. The waiting connections alone then cannot exhaust the descriptors.
size_t worker_pool_waiting_limit(rlim_t descriptor_limit, int threads);

// The waiting-connection limit the pool took from its descriptor limit.
size_t worker_pool_waiting_limit_of(worker_pool *pool);

// Whether a connection that dispatch is done with may still have request
// bytes coming that were never read, so that closing it at once could make
// the peer see a reset instead of the answer: dispatch said so, a request
// body was left unread, or the connection ended with an error other than its
// end (the peer closed it, or it idled out). soap_error is soap->error after
// dispatch_serve_connection.
bool worker_pool_needs_drain(const connection_state &connection, int soap_error);

// Connections the pool has drained before closing them so far. Counted before
// the connection's write side is shut, so once its peer sees the end of the
// connection the count includes it.
size_t worker_pool_drained(worker_pool *pool);
