/*
 * Converts between address text and the kernel's sockaddr form. Parsing splits host from port at
 * the brackets or the last colon, checks the port by hand and leaves the host to getaddrinfo,
 * limited to numeric input so that no name is looked up. Showing goes the other way, for
 * configured addresses as well as for those read back from a socket.
 */
#include "socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>

#include <memory>

#include "wsd_error.h"

namespace {

struct addrinfo_deleter
{
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};

gboolean parse_port(const char *text, unsigned *port)
{
    // Five digits at most keep value below 100000, so it cannot overflow before the range check:
    // "65536" gets that far and is refused there, "655360" is refused here.
    if (!*text || strlen(text) > 5)
        return FALSE;
    unsigned value = 0;
    for (const char *c = text; *c; c++)
    {
        if (!g_ascii_isdigit(*c))
            return FALSE;
        value = value * 10 + static_cast<unsigned>(*c - '0');
    }
    if (value > 65535)
        return FALSE;
    *port = value;
    return TRUE;
}

gboolean invalid(const char *text, const char *why, GError **error)
{
    g_set_error(error, WSD_ERROR, WSD_ERROR_INVALID_OPTION, "invalid listen address \"%s\": %s", text, why);
    return FALSE;
}

} // namespace

gboolean socket_address_parse(const char *text, socket_address *out, GError **error)
{
    std::string host;
    const char *port_text;
    int family;
    if (text[0] == '[')
    {
        const char *close = strchr(text, ']');
        if (!close || close[1] != ':')
            return invalid(text, "expected [IPV6]:PORT", error);
        host.assign(text + 1, close);
        port_text = close + 2;
        family = AF_INET6;
    }
    else
    {
        // An IPv6 address without brackets ends up here: "::1:8080" is split into "::1" and
        // "8080", and fails below because "::1" is no IPv4 address.
        const char *colon = strrchr(text, ':');
        if (!colon)
            return invalid(text, "expected ADDR:PORT", error);
        host.assign(text, colon);
        port_text = colon + 1;
        family = AF_INET;
    }
    unsigned port;
    if (!parse_port(port_text, &port))
        return invalid(text, "the port must be a number from 0 to 65535", error);

    addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), port_text, &hints, &found) != 0 || !found)
        return invalid(text, family == AF_INET6 ? "not a numeric IPv6 address" : "not a numeric IPv4 address",
                       error);
    std::unique_ptr<addrinfo, addrinfo_deleter> list(found);
    memset(&out->storage, 0, sizeof out->storage);
    // sockaddr_storage has room for either family; length records how much of it counts.
    memcpy(&out->storage, list->ai_addr, list->ai_addrlen);
    out->length = list->ai_addrlen;
    return TRUE;
}

gboolean socket_address_host_port(const sockaddr *address, socklen_t length, std::string *host, int *port)
{
    char text[INET6_ADDRSTRLEN];
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text))
            return FALSE;
        *host = text;
        *port = ntohs(v4->sin_port);
        return TRUE;
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        {
            if (!inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text))
                return FALSE;
            *host = text;
        }
        else
        {
            if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text))
                return FALSE;
            *host = std::string("[") + text + "]";
        }
        *port = ntohs(v6->sin6_port);
        return TRUE;
    }
    return FALSE;
}
