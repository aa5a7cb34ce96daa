/*
 * Works out the address at which a client reached the device, starting from the connected socket,
 * and hands the one stored in a request to gSOAP code as a C string. An advertised address takes
 * the place of the socket's own.
 */
#include "device_address.h"

#include <sys/socket.h>

#include "advertised_address.h"
#include "http_exchange.h"
#include "socket_address.h"
#include "stdsoap2.h"
#include "wsd_host.h"

std::string device_address_of_socket(int fd, bool tls)
{
    sockaddr_storage local = {};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return {};
    std::string host;
    int port;
    if (!socket_address_host_port(reinterpret_cast<const sockaddr *>(&local), length, &host, &port))
        return {};
    std::string advertised = advertised_address_for(host, port, tls);
    if (!advertised.empty())
        return advertised;
    std::string address = (tls ? "https://" : "http://") + host;
    // With TLS, 443 is left out but 80 is written; with plain HTTP the reverse.
    if (port != (tls ? 443 : 80))
        address += ":" + std::to_string(port);
    return address;
}

extern "C" char *wsd_get_wsscheme_addr_userdata(struct soap *soap)
{
    // soap->user must be null or point to an http_request, as the cast cannot check it.
    const auto *request = static_cast<const http_request *>(soap ? soap->user : nullptr);
    if (!request || request->device_address.empty())
        return nullptr;
    // A copy of the request's own: the caller may cut it in place.
    return soap_strdup(soap, request->device_address.c_str());
}
