// Listening sockets.
#pragma once

#include <glib.h>

#include <string>

#include "socket_address.h"

struct listener
{
    int fd = -1;
    bool tls = false; // HTTPS, else plain HTTP
    std::string url;  // "http(s)://ADDR:PORT" with the port actually bound
};

// Binds and listens on address (an IPv6 one takes IPv6 only), for HTTPS when
// tls is true. FALSE with error set when the address cannot be had.
gboolean listener_open(const socket_address &address, bool tls, listener *out, GError **error);

void listener_close(listener *listener);
