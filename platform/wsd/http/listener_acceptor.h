// One thread accepting the connections of a listening socket and handing
// each to the server, so that the server, not the kernel, picks the thread
// that serves it: the one with the fewest connections. Only that thread and
// this one wake for a new connection.
#pragma once

#include <glib.h>
#include <sys/socket.h>

struct listener_acceptor;

// Called on the acceptor's thread with each accepted socket (non-blocking,
// close-on-exec), which it then owns.
using accepted_handler = void (*)(void *context, int fd, const sockaddr *address, socklen_t length);

// Starts accepting on listen_fd, which stays the caller's. NULL with error
// set when the thread cannot start.
listener_acceptor *listener_acceptor_start(int listen_fd, accepted_handler handler, void *context, GError **error);

// Stops accepting and joins the thread; connections still queued stay in the
// socket's backlog.
void listener_acceptor_stop(listener_acceptor *acceptor);
