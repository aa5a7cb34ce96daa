#include "device_address.h"

#include <sys/socket.h>

#include "connection_state.h"
#include "socket_address.h"
#include "stdsoap2.h"
#include "wsd_host.h"

std::string device_address_of_socket(int fd)
{
    sockaddr_storage local = {};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return {};
    std::string host;
    int port;
    if (!socket_address_host_port(reinterpret_cast<const sockaddr *>(&local), length, &host, &port))
        return {};
    std::string address = "http://" + host;
    if (port != 80)
        address += ":" + std::to_string(port);
    return address;
}

extern "C" char *wsd_get_wsscheme_addr_userdata(struct soap *soap)
{
    const auto *connection = static_cast<const connection_state *>(soap ? soap->user : nullptr);
    if (!connection || connection->device_address.empty())
        return nullptr;
    // A copy of the request's own: the caller may cut it in place.
    return soap_strdup(soap, connection->device_address.c_str());
}
