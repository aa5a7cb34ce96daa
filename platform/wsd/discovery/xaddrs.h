// Where clients reach the device service: the XAddrs of discovery answers.
#pragma once

#include <string>
#include <vector>

// The numeric addresses of the interfaces that are up, by family; IPv6
// link-local addresses are left out (they need a zone a URL cannot carry).
struct interface_addresses
{
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
};

// From getifaddrs; empty lists when it fails.
interface_addresses interface_addresses_now(void);

// The device service URL ("SCHEME://ADDR:PORT/onvif/device_service") of each
// listener URL ("SCHEME://ADDR:PORT", IPv6 in brackets). A wildcard listener
// (0.0.0.0 or [::]) gives one URL per interface address of its family;
// loopback addresses only when the family has no other.
std::vector<std::string> device_service_urls(const std::vector<std::string> &listener_urls,
                                             const interface_addresses &interfaces);
