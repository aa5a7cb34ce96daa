// Socket addresses as the daemon reads and shows them: "ADDR:PORT" with
// IPv6 literals in brackets.
#pragma once

#include <glib.h>
#include <sys/socket.h>

#include <string>

struct socket_address
{
    sockaddr_storage storage;
    socklen_t length;
};

// Parses "ADDR:PORT": a numeric IPv4 address or a bracketed IPv6 address
// ("[::1]:8080"), and a decimal port from 0 to 65535 (0: any free port).
gboolean socket_address_parse(const char *text, socket_address *out, GError **error);

// The host and port of address: the host numeric, IPv6 in brackets, an
// IPv4-mapped IPv6 address shown as IPv4. FALSE for other families.
gboolean socket_address_host_port(const sockaddr *address, socklen_t length, std::string *host, int *port);
