// The time a request may take to arrive whole. libmicrohttpd's own timeout
// counts only idleness, so a client sending a byte every few seconds would
// hold its connection for ever; here one thread watches every connection's
// deadline and shuts down the socket of one past it, after which
// libmicrohttpd sees the end of input and closes the connection itself.
#pragma once

#include <glib.h>
#include <stddef.h>

struct connection_deadlines;
struct connection_watch;

// Starts watching with request_us as every request's bound. NULL with error
// set when the watching thread cannot start.
connection_deadlines *connection_deadlines_start(gint64 request_us, GError **error);

// Stops the watching thread and frees the watch list; every connection must
// have been removed.
void connection_deadlines_stop(connection_deadlines *deadlines);

// A new connection on socket fd: its first request is due request_us from now.
connection_watch *connection_deadlines_add(connection_deadlines *deadlines, int fd);

// The connection is closing: called before its socket is closed, so the
// watcher never shuts down a reused descriptor.
void connection_deadlines_remove(connection_deadlines *deadlines, connection_watch *watch);

// The connection's request has arrived whole and is being answered: it has
// no deadline until connection_deadlines_answered.
void connection_deadlines_answering(connection_deadlines *deadlines, connection_watch *watch);

// The connection carries a long-lived stream (a tunnel leg), not a request
// to be answered: it has no deadline and nothing is owed to it, until
// connection_deadlines_answered.
void connection_deadlines_stream(connection_deadlines *deadlines, connection_watch *watch);

// The answer is sent: the connection's next request is due request_us from now.
void connection_deadlines_answered(connection_deadlines *deadlines, connection_watch *watch);

// Connections with work the server owes them: a request being answered, or
// input received and not yet read. Stopping waits for this to reach 0.
size_t connection_deadlines_owed(connection_deadlines *deadlines);

// Connections shut down for missing their deadline so far.
size_t connection_deadlines_expired(connection_deadlines *deadlines);
