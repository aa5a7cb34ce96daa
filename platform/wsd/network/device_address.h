// The device address a request reached: the address advertised for its
// listener, else the local end of its connection as the socket reports it
// (never the Host header, which the client writes).
#pragma once

#include <string>

// The advertised address of the listener that accepted fd, else
// "http://HOST[:PORT]" (or "https://" for a TLS connection) of the local end
// of the connected socket fd: IPv6 in brackets, the port left out when it is
// the scheme's default. Empty when it cannot be had.
std::string device_address_of_socket(int fd, bool tls);
