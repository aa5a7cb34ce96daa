// What the host knows about the connection a request came in on; a worker
// keeps it in its context's soap->user while serving that connection.
#pragma once

#include <stddef.h>

#include <string>

struct connection_state
{
    // "http://HOST[:PORT]" of the connection's local end; empty when unknown.
    std::string device_address;
    // Body bytes of the current request still to be read from the socket,
    // when its Content-Length is known: reading stops there, so a body that
    // ends early is answered at once instead of after the receive timeout.
    bool body_bounded = false;
    size_t body_unread = 0;
    // The request just served ended before its Content-Length.
    bool body_left_unread() const { return body_bounded && body_unread > 0; }
    // Set when serving ends with input of the peer's left unread (a request
    // refused before it was read whole, bytes behind a body that were
    // dropped): the worker then reads and drops what still comes before
    // closing, so the peer gets the answer rather than a reset. A connection
    // that ended cleanly is closed at once.
    bool unread_input = false;
};
