// The address a listener is announced at when clients reach it through NAT,
// a port-forward or a container's published port: what XAddrs, the device
// address (and so the replay URIs' host) and discovery say instead of the
// local end of the connection.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "listeners.h"

// Checks an advertised URL: scheme http or https, a host (DNS name, numeric
// IPv4, or IPv6 in brackets), an optional port from 1 to 65535, no user, no
// path but "/", no query, no fragment. *normalized becomes
// "scheme://host[:port]" in lower case, the port left out when it is the
// scheme's default. FALSE with error set otherwise.
gboolean advertised_url_parse(const char *text, std::string *normalized, GError **error);

// Pairs the listeners with the advertised URLs: one URL for all, or one per
// listener in order; none leaves every listener announced as it is bound.
// Call before serving.
void advertised_addresses_set(const std::vector<listener> &listeners, const std::vector<std::string> &urls);

void advertised_addresses_clear(void);

// The advertised address of the listener whose local end host:port (numeric,
// IPv6 in brackets) a connection reached, on a TLS listener or not; empty
// when that listener has none.
std::string advertised_address_for(const std::string &host, int port, bool tls);

// The advertised address of the listener with this URL ("scheme://ADDR:PORT"
// as listener_open made it); empty when it has none.
std::string advertised_address_of_listener(const std::string &listener_url);

// The device service URLs discovery announces for the listeners with these
// URLs: the advertised address of each that has one, else those
// device_service_urls gives for it.
std::vector<std::string> announced_device_service_urls(const std::vector<std::string> &listener_urls);
