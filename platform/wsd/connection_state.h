// What the host knows about the connection a request came in on; a worker
// keeps it in its context's soap->user while serving that connection.
#pragma once

#include <string>

struct connection_state
{
    // "http://HOST[:PORT]" of the connection's local end; empty when unknown.
    std::string device_address;
};
