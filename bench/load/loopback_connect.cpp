/*
 * Connects a load client's socket to the server, giving it a chosen local address first if asked,
 * so that connections from one machine can come from several addresses.
 */
#include "loopback_connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>

namespace {

sockaddr_in ipv4_address(const char *address, int port)
{
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

} // namespace

int loopback_connect(int fd, const char *source, int port)
{
    if (source)
    {
        // Port 0 leaves the choice of local port to the kernel; only the address is fixed.
        const sockaddr_in local = ipv4_address(source, 0);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            return -1;
    }
    const sockaddr_in remote = ipv4_address("127.0.0.1", port);
    return connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote);
}
