/*
 * Collects the host's interface addresses as text and turns listener URLs into device service
 * URLs. interface_addresses_now reads the system, while device_service_urls takes its addresses
 * only from the snapshot passed in. A listener on a fixed host maps to one URL; a wildcard one is
 * expanded over the addresses of its family.
 */
#include "xaddrs.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

#include "device_service.h"
#include "service_xaddr.h"

namespace {

bool is_loopback(const std::string &address)
{
    return address.rfind("127.", 0) == 0 || address == "::1";
}

// The interface addresses a wildcard listener is reached on.
std::vector<std::string> reachable(const std::vector<std::string> &addresses)
{
    std::vector<std::string> chosen;
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(chosen),
                 [](const std::string &address) { return !is_loopback(address); });
    // An empty list stays empty, so a wildcard listener of that family then yields no URL.
    return chosen.empty() ? addresses : chosen;
}

} // namespace

interface_addresses interface_addresses_now(void)
{
    interface_addresses found;
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    // Frees the list on every way out, also when adding a string throws; the loop only borrows its
    // nodes.
    std::unique_ptr<struct ifaddrs, decltype(&freeifaddrs)> owned(list, freeifaddrs);
    for (const struct ifaddrs *each = list; each; each = each->ifa_next)
    {
        // An entry can come without an address, so the pointer is tested before its family is
        // read.
        if (!each->ifa_addr || !(each->ifa_flags & IFF_UP))
            continue;
        char text[INET6_ADDRSTRLEN];
        if (each->ifa_addr->sa_family == AF_INET)
        {
            const auto *address = reinterpret_cast<const sockaddr_in *>(each->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                found.ipv4.emplace_back(text);
        }
        else if (each->ifa_addr->sa_family == AF_INET6)
        {
            const auto *address = reinterpret_cast<const sockaddr_in6 *>(each->ifa_addr);
            if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) &&
                inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text))
                found.ipv6.emplace_back(text);
        }
    }
    return found;
}

std::vector<std::string> device_service_urls(const std::vector<std::string> &listener_urls,
                                             const interface_addresses &interfaces)
{
    std::vector<std::string> urls;
    for (const std::string &listener : listener_urls)
    {
        const size_t host_start = listener.find("://");
        const size_t port_start = listener.rfind(':');
        if (host_start == std::string::npos || port_start <= host_start + 3)
            continue;
        const std::string scheme = listener.substr(0, host_start);
        const std::string host = listener.substr(host_start + 3, port_start - host_start - 3);
        const std::string port = listener.substr(port_start);
        const service_registration &device = device_service_registration();
        if (host == "0.0.0.0")
            for (const std::string &address : reachable(interfaces.ipv4))
                urls.push_back(service_xaddr(scheme + "://" + address + port, device));
        else if (host == "[::]")
            for (const std::string &address : reachable(interfaces.ipv6))
                urls.push_back(service_xaddr(scheme + "://[" + address + "]" + port, device));
        else
            urls.push_back(service_xaddr(listener, device));
    }
    return urls;
}
