// GetNetworkInterfaces, GetHostname, GetDNS, GetNTP, GetNetworkDefaultGateway,
// GetNetworkProtocols and GetZeroConfiguration: the network the device runs
// on, read from the machine when asked (the kernel's view of the process's
// network namespace), never from a setting of its own.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "device_listeners.h"
#include "device_operations.h"
#include "device_root.h"
#include "file_read.h"
#include "replay/rtsp_port.h"
#include "soap_new.h"
#include "split_blanks.h"
#include "storage_fault.h"
#include "unique_fd.h"

namespace {

struct prefixed
{
    std::string address;
    int prefix_length;
};

struct interface_facts
{
    std::string name;
    bool up = false;
    bool loopback = false;
    std::string hardware_address = "00:00:00:00:00:00";
    int mtu = 0;
    std::vector<prefixed> ipv4;
    std::vector<prefixed> ipv6_link_local;
    std::vector<prefixed> ipv6;
};

int prefix_length_of(const unsigned char *mask, size_t bytes)
{
    int length = 0;
    for (size_t i = 0; i < bytes; i++)
        length += __builtin_popcount(mask[i]);
    return length;
}

int mtu_of(const std::string &name)
{
    unique_fd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    struct ifreq request = {};
    if (probe.fd < 0 || name.size() >= sizeof request.ifr_name)
        return 0;
    memcpy(request.ifr_name, name.c_str(), name.size());
    return ioctl(probe.fd, SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : 0;
}

void add_address(interface_facts *facts, const ifaddrs &each)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (each.ifa_addr->sa_family == AF_INET)
    {
        const auto *address = reinterpret_cast<const sockaddr_in *>(each.ifa_addr);
        const auto *mask = reinterpret_cast<const sockaddr_in *>(each.ifa_netmask);
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        facts->ipv4.push_back(
            {text, mask ? prefix_length_of(reinterpret_cast<const unsigned char *>(&mask->sin_addr), 4) : 32});
    }
    else if (each.ifa_addr->sa_family == AF_INET6)
    {
        const auto *address = reinterpret_cast<const sockaddr_in6 *>(each.ifa_addr);
        const auto *mask = reinterpret_cast<const sockaddr_in6 *>(each.ifa_netmask);
        inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
        const prefixed found = {text, mask ? prefix_length_of(mask->sin6_addr.s6_addr, 16) : 128};
        (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) ? facts->ipv6_link_local : facts->ipv6).push_back(found);
    }
    else if (each.ifa_addr->sa_family == AF_PACKET)
    {
        const auto *link = reinterpret_cast<const sockaddr_ll *>(each.ifa_addr);
        if (link->sll_halen == 6)
        {
            const unsigned char *b = link->sll_addr;
            char mac[18];
            snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
            facts->hardware_address = mac;
        }
    }
}

// The machine's interfaces, in the kernel's order; loopback only when there
// is no other, as a device lists the interfaces clients reach it on.
bool read_interfaces(std::vector<interface_facts> *found)
{
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    std::vector<interface_facts> interfaces;
    std::map<std::string, size_t> index;
    for (const ifaddrs *each = all; each; each = each->ifa_next)
    {
        auto [place, added] = index.emplace(each->ifa_name, interfaces.size());
        if (added)
        {
            interface_facts facts;
            facts.name = each->ifa_name;
            facts.up = (each->ifa_flags & IFF_UP) != 0;
            facts.loopback = (each->ifa_flags & IFF_LOOPBACK) != 0;
            facts.mtu = mtu_of(facts.name);
            interfaces.push_back(std::move(facts));
        }
        if (each->ifa_addr)
            add_address(&interfaces[place->second], *each);
    }
    freeifaddrs(all);
    const bool any_other =
        std::any_of(interfaces.begin(), interfaces.end(), [](const interface_facts &f) { return !f.loopback; });
    for (interface_facts &facts : interfaces)
        if (!any_other || !facts.loopback)
            found->push_back(std::move(facts));
    return true;
}

template <typename address_type>
address_type *prefixed_new(struct soap *soap, const std::vector<prefixed> &addresses)
{
    auto *out = soap_new_zeroed<address_type>(soap, addresses.size());
    for (size_t i = 0; i < addresses.size(); i++)
    {
        out[i].Address = soap_copy_text(soap, addresses[i].address.c_str());
        out[i].PrefixLength = addresses[i].prefix_length;
    }
    return out;
}

tt__NetworkInterface interface_answer(struct soap *soap, const interface_facts &facts)
{
    tt__NetworkInterface out = {};
    out.token = soap_copy_text(soap, facts.name.c_str());
    out.Enabled = facts.up;
    out.Info = soap_new_zeroed<tt__NetworkInterfaceInfo>(soap);
    out.Info->Name = soap_copy_text(soap, facts.name.c_str());
    out.Info->HwAddress = soap_copy_text(soap, facts.hardware_address.c_str());
    if (facts.mtu > 0)
    {
        out.Info->MTU = soap_new_zeroed<int>(soap);
        *out.Info->MTU = facts.mtu;
    }
    // The host's DHCP client is not asked: addresses show as set by hand.
    out.IPv4 = soap_new_zeroed<tt__IPv4NetworkInterface>(soap);
    out.IPv4->Enabled = !facts.ipv4.empty();
    out.IPv4->Config = soap_new_zeroed<tt__IPv4Configuration>(soap);
    out.IPv4->Config->__sizeManual = static_cast<int>(facts.ipv4.size());
    out.IPv4->Config->Manual = prefixed_new<tt__PrefixedIPv4Address>(soap, facts.ipv4);
    if (!facts.ipv6.empty() || !facts.ipv6_link_local.empty())
    {
        out.IPv6 = soap_new_zeroed<tt__IPv6NetworkInterface>(soap);
        out.IPv6->Enabled = true;
        out.IPv6->Config = soap_new_zeroed<tt__IPv6Configuration>(soap);
        out.IPv6->Config->DHCP = tt__IPv6DHCPConfiguration__Off;
        out.IPv6->Config->__sizeManual = static_cast<int>(facts.ipv6.size());
        out.IPv6->Config->Manual = prefixed_new<tt__PrefixedIPv6Address>(soap, facts.ipv6);
        out.IPv6->Config->__sizeLinkLocal = static_cast<int>(facts.ipv6_link_local.size());
        out.IPv6->Config->LinkLocal = prefixed_new<tt__PrefixedIPv6Address>(soap, facts.ipv6_link_local);
    }
    return out;
}

int interfaces_unreadable(struct soap *soap)
{
    g_autoptr(GError) error =
        g_error_new(G_FILE_ERROR, g_file_error_from_errno(errno), "cannot list the network interfaces: %s",
                    g_strerror(errno));
    return storage_fault(soap, error);
}

// The lines of a file of the machine's (a /proc table, resolv.conf); empty
// when it cannot be read.
std::vector<std::string> lines_of(const char *host_path)
{
    g_autoptr(GByteArray) data = g_byte_array_new();
    struct stat status;
    std::optional<file_identity> identity;
    std::vector<std::string> lines;
    if (file_read_whole(host_path, data, &status, &identity) != 0)
        return lines;
    const std::string text(reinterpret_cast<const char *>(data->data), data->len);
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The default routes' next hops: /proc/net is the reading process's network
// namespace's.
void read_gateways(std::vector<std::string> *ipv4, std::vector<std::string> *ipv6)
{
    for (const std::string &line : lines_of("/proc/net/route"))
    {
        char name[IFNAMSIZ + 1];
        unsigned destination = 1, gateway = 0, flags = 0, mask = 1;
        if (sscanf(line.c_str(), "%16s %x %x %x %*d %*d %*d %x", name, &destination, &gateway, &flags, &mask) != 5 ||
            destination != 0 || mask != 0 || gateway == 0)
            continue;
        in_addr address = {gateway}; // in network order, as the kernel prints it
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address, text, sizeof text);
        ipv4->push_back(text);
    }
    for (const std::string &line : lines_of("/proc/net/ipv6_route"))
    {
        const std::vector<std::string> fields = split_blanks(line.c_str());
        if (fields.size() < 5 || fields[0] != std::string(32, '0') || fields[1] != "00" ||
            fields[4] == std::string(32, '0') || fields[4].size() != 32)
            continue;
        in6_addr hop;
        for (size_t i = 0; i < 16; i++)
            hop.s6_addr[i] = static_cast<uint8_t>(std::stoul(fields[4].substr(i * 2, 2), nullptr, 16));
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &hop, text, sizeof text);
        ipv6->push_back(text);
    }
}

char **texts_new(struct soap *soap, const std::vector<std::string> &texts)
{
    auto **out = soap_new_zeroed<char *>(soap, texts.size());
    for (size_t i = 0; i < texts.size(); i++)
        out[i] = soap_copy_text(soap, texts[i].c_str());
    return out;
}

tt__NetworkProtocol protocol_new(struct soap *soap, tt__NetworkProtocolType name, const std::vector<int> &ports)
{
    tt__NetworkProtocol protocol = {};
    protocol.Name = name;
    protocol.Enabled = !ports.empty();
    protocol.__sizePort = static_cast<int>(ports.size());
    protocol.Port = soap_new_zeroed<int>(soap, ports.size());
    for (size_t i = 0; i < ports.size(); i++)
        protocol.Port[i] = ports[i];
    return protocol;
}

} // namespace

int device_get_network_interfaces(struct soap *soap, _tds__GetNetworkInterfaces *,
                                  _tds__GetNetworkInterfacesResponse *response)
{
    std::vector<interface_facts> interfaces;
    if (!read_interfaces(&interfaces))
        return interfaces_unreadable(soap);
    auto *out = soap_new_zeroed<tt__NetworkInterface>(soap, interfaces.size());
    for (size_t i = 0; i < interfaces.size(); i++)
        out[i] = interface_answer(soap, interfaces[i]);
    response->__sizeNetworkInterfaces = static_cast<int>(interfaces.size());
    response->NetworkInterfaces = out;
    return SOAP_OK;
}

int device_get_hostname(struct soap *soap, _tds__GetHostname *, _tds__GetHostnameResponse *response)
{
    char name[HOST_NAME_MAX + 1] = "";
    response->HostnameInformation = soap_new_zeroed<tt__HostnameInformation>(soap);
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        response->HostnameInformation->Name = soap_copy_text(soap, name);
    return SOAP_OK;
}

// The resolver's configuration of the device root (the machine's own on a
// device, whose root is /): its name servers and search domains.
int device_get_dns(struct soap *soap, _tds__GetDNS *, _tds__GetDNSResponse *response)
{
    g_autofree gchar *path = device_root_resolve("/etc/resolv.conf");
    std::vector<std::string> domains;
    std::vector<std::pair<tt__IPType, std::string>> servers;
    for (const std::string &line : lines_of(path))
    {
        const std::vector<std::string> words = split_blanks(line.c_str());
        if (words.size() < 2)
            continue;
        if (words[0] == "search" || words[0] == "domain")
            domains.assign(words.begin() + 1, words.end());
        else if (words[0] == "nameserver")
        {
            in6_addr parsed;
            if (inet_pton(AF_INET, words[1].c_str(), &parsed) == 1)
                servers.push_back({tt__IPType__IPv4, words[1]});
            else if (inet_pton(AF_INET6, words[1].c_str(), &parsed) == 1)
                servers.push_back({tt__IPType__IPv6, words[1]});
        }
    }
    auto *dns = soap_new_zeroed<tt__DNSInformation>(soap);
    dns->__sizeSearchDomain = static_cast<int>(domains.size());
    dns->SearchDomain = texts_new(soap, domains);
    dns->__sizeDNSManual = static_cast<int>(servers.size());
    dns->DNSManual = soap_new_zeroed<tt__IPAddress>(soap, servers.size());
    for (size_t i = 0; i < servers.size(); i++)
    {
        dns->DNSManual[i].Type = servers[i].first;
        char *text = soap_copy_text(soap, servers[i].second.c_str());
        (servers[i].first == tt__IPType__IPv4 ? dns->DNSManual[i].IPv4Address : dns->DNSManual[i].IPv6Address) = text;
    }
    response->DNSInformation = dns;
    return SOAP_OK;
}

// The device runs no NTP client of its own: it names no server.
int device_get_ntp(struct soap *soap, _tds__GetNTP *, _tds__GetNTPResponse *response)
{
    response->NTPInformation = soap_new_zeroed<tt__NTPInformation>(soap);
    return SOAP_OK;
}

int device_get_network_default_gateway(struct soap *soap, _tds__GetNetworkDefaultGateway *,
                                       _tds__GetNetworkDefaultGatewayResponse *response)
{
    std::vector<std::string> ipv4, ipv6;
    read_gateways(&ipv4, &ipv6);
    auto *gateway = soap_new_zeroed<tt__NetworkGateway>(soap);
    gateway->__sizeIPv4Address = static_cast<int>(ipv4.size());
    gateway->IPv4Address = texts_new(soap, ipv4);
    gateway->__sizeIPv6Address = static_cast<int>(ipv6.size());
    gateway->IPv6Address = texts_new(soap, ipv6);
    response->NetworkGateway = gateway;
    return SOAP_OK;
}

// HTTP and HTTPS as the listeners were bound; RTSP at rtsp.conf's port,
// where rtspd serves.
int device_get_network_protocols(struct soap *soap, _tds__GetNetworkProtocols *,
                                 _tds__GetNetworkProtocolsResponse *response)
{
    const device_listeners &listeners = device_listeners_get();
    gint rtsp_port = rtsp_standard_port;
    if (rtsp_port_lookup(&rtsp_port) != 1)
        rtsp_port = rtsp_standard_port;
    const std::vector<tt__NetworkProtocol> protocols = {
        protocol_new(soap, tt__NetworkProtocolType__HTTP, listeners.http_ports),
        protocol_new(soap, tt__NetworkProtocolType__HTTPS, listeners.https_ports),
        protocol_new(soap, tt__NetworkProtocolType__RTSP, {rtsp_port}),
    };
    auto *out = soap_new_zeroed<tt__NetworkProtocol>(soap, protocols.size());
    // The schema needs a port even for a protocol not served.
    for (size_t i = 0; i < protocols.size(); i++)
    {
        out[i] = protocols[i];
        if (out[i].__sizePort == 0)
        {
            out[i].__sizePort = 1;
            out[i].Port = soap_new_zeroed<int>(soap);
        }
    }
    response->__sizeNetworkProtocols = static_cast<int>(protocols.size());
    response->NetworkProtocols = out;
    return SOAP_OK;
}

// The link-local IPv4 addresses (169.254/16) of the first interface listed.
int device_get_zero_configuration(struct soap *soap, _tds__GetZeroConfiguration *,
                                  _tds__GetZeroConfigurationResponse *response)
{
    std::vector<interface_facts> interfaces;
    if (!read_interfaces(&interfaces) || interfaces.empty())
        return interfaces_unreadable(soap);
    std::vector<std::string> link_local;
    for (const prefixed &each : interfaces.front().ipv4)
        if (g_str_has_prefix(each.address.c_str(), "169.254."))
            link_local.push_back(each.address);
    auto *zero = soap_new_zeroed<tt__NetworkZeroConfiguration>(soap);
    zero->InterfaceToken = soap_copy_text(soap, interfaces.front().name.c_str());
    zero->Enabled = !link_local.empty();
    zero->__sizeAddresses = static_cast<int>(link_local.size());
    zero->Addresses = texts_new(soap, link_local);
    response->ZeroConfiguration = zero;
    return SOAP_OK;
}
