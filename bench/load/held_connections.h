// New clients beside thousands of slow or silent connections from many
// addresses, more than the server holds: an attacker opens them, keeps
// trickling into them, and opens new ones as the server closes them (at a
// bounded rate). And the memory one idle kept-alive connection costs.
#pragma once

#include <glib.h>

#include <string>

#include "latency_summary.h"

enum class held_shape
{
    idle,           // connected, never a byte
    trickling_head, // a head, a byte a second
    silent_tls,     // to a TLS listener, never a ClientHello
};

const char *held_shape_name(held_shape shape);

struct held_result
{
    held_shape shape = held_shape::idle;
    int wanted = 0;
    int addresses = 0;
    // Attacker connections open (from the attacker's side) when the clients were done.
    int held = 0;
    gint64 answered = 0;
    gint64 failures = 0;
    latency_summary latency;
};

// Runs the attack of shape on 127.0.0.1:port (a TLS listener for
// silent_tls, whose clients then speak TLS), then new clients from
// 127.0.0.1 for seconds, at most max_requests of them.
held_result measure_beside_held(int port, held_shape shape, int connections, int addresses, double seconds,
                                gint64 max_requests);

// The resident memory one kept-alive connection that has been answered once
// adds to the server pid, in KiB; negative when it cannot be measured.
double keep_alive_kib_per_connection(int port, GPid pid, int connections);

// Raises this process's limit of open files as far as it may go, for the
// attacker's connections and the server started after it.
void raise_open_files_limit(void);
