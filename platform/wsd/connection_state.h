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
};
