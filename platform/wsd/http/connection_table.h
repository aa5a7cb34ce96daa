// The connections of one listener, for all the threads that serve it: the
// limits in all and per client address, exact across the threads; room for
// a newcomer when every slot is taken, made by closing the connection that
// has waited longest without a complete request; and the deadlines a
// request keeps (first byte, whole head, whole request), watched by one
// thread. libmicrohttpd's own timeout counts only idleness, so a client
// sending a byte every few seconds would otherwise hold its slot for ever.
//
// A connection is closed by shutting down its socket: libmicrohttpd then
// sees the end of input and closes it itself. Its slot passes on at once.
// A socket whose number accept gives out again was closed, so a connection
// admitted on it and never started frees its slot then.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <sys/socket.h>

#include <vector>

struct connection_table;
struct connection_record;

struct connection_table_limits
{
    unsigned connections = 512;
    unsigned per_address = 32;
    gint64 first_byte_us = 0; // from accepting to the first byte (a TLS ClientHello counts)
    gint64 head_us = 0;       // then to the whole head; after an answer, idle_us then head_us
    gint64 idle_us = 0;       // a kept-alive connection may wait this long for its next request
    gint64 request_us = 0;    // from accepting or the previous answer to the whole request
};

// A table whose connections are served by shards threads (a shard each).
// NULL with error set when the watching thread cannot start.
connection_table *connection_table_start(const connection_table_limits &limits, size_t shards, GError **error);

// Stops the watching thread and frees the table; every connection must have
// closed.
void connection_table_stop(connection_table *table);

// On accepting socket fd from address: the shard to serve it, the one with
// the fewest connections, or -1 when its address holds its limit or when
// the table is full and every connection in it is owed an answer or is a
// stream. Makes room in a full table by closing the connection that has
// waited longest without a complete request, counted from its admission;
// while only connections their threads have not yet taken could, waits a
// bounded time for the threads. The slot is the connection's from here on.
int connection_table_admit(connection_table *table, const sockaddr *address, socklen_t length, int fd);

// The shard's thread could not take the admitted connection on fd (and has
// closed it): its slot is free again.
void connection_table_not_taken(connection_table *table, int fd);

// The admitted connection on fd has started on shard's thread: its record,
// NULL for a connection the table never admitted. Every function taking a
// record below accepts NULL and does nothing with it.
connection_record *connection_table_started(connection_table *table, size_t shard, int fd);

// The connection is closing: called before its socket is closed, so the
// table never shuts down a reused descriptor.
void connection_table_closed(connection_table *table, connection_record *record);

// Its request's head has arrived whole.
void connection_table_head_received(connection_table *table, connection_record *record);

// Its request has arrived whole and is being answered: no deadline, never
// closed to make room, until connection_table_answered.
void connection_table_answering(connection_table *table, connection_record *record);

// The answer is sent; the connection waits for its next request.
void connection_table_answered(connection_table *table, connection_record *record);

// The connection carries a long-lived stream (a tunnel leg): no deadline and
// never closed to make room, for the rest of its life. It still counts
// against the limits.
void connection_table_streaming(connection_table *table, connection_record *record);

// Connections with work the server owes them: a request being answered, or
// input received and not yet read. Stopping waits for this to reach 0.
size_t connection_table_owed(connection_table *table);

struct connection_table_counts
{
    size_t held = 0;     // connections holding a slot
    size_t expired = 0;  // shut down for missing a deadline, so far
    size_t evicted = 0;  // shut down to make room for a newcomer, so far
    size_t refused = 0;  // newcomers refused, so far
    std::vector<size_t> started_per_shard; // connections each thread has served
};

connection_table_counts connection_table_count(connection_table *table);
