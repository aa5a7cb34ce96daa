// What the device service reports of the listeners the host opened and of
// its discovery.
#pragma once

#include <vector>

struct device_listeners
{
    bool tls = false;  // a TLS (HTTPS) listener runs
    bool ipv6 = false; // a listener takes IPv6
    bool discovery = false; // WS-Discovery runs: Probes and Resolves answered, Bye sent
    std::vector<int> http_ports;  // bound, of the plain listeners, without repeats
    std::vector<int> https_ports; // of the TLS listeners
};

// Call once the listeners are open, before serving.
void device_listeners_set(const device_listeners &listeners);

const device_listeners &device_listeners_get(void);
