#include "listeners.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "unique_fd.h"
#include "wsd_error.h"

namespace {

// Connections the kernel holds until the server takes them; the server's own
// limits decide which it keeps.
constexpr int backlog = 512;

gboolean fail(GError **error, const std::string &where, const char *what)
{
    // Saved first, because building the message may change errno.
    int saved = errno;
    g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot listen on %s: %s: %s", where.c_str(), what,
                g_strerror(saved));
    return FALSE;
}

std::string describe(const socket_address &address)
{
    std::string host;
    int port;
    if (!socket_address_host_port(reinterpret_cast<const sockaddr *>(&address.storage), address.length, &host,
                                  &port))
        return "an unknown address";
    return host + ":" + std::to_string(port);
}

// A socket bound to address and listening, SO_REUSEPORT set when shared.
gboolean open_socket(const socket_address &address, bool shared, const std::string &where, int *out, GError **error)
{
    const auto *bind_address = reinterpret_cast<const sockaddr *>(&address.storage);
    unique_fd opened(socket(bind_address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (opened.fd < 0)
        return fail(error, where, "socket");
    int on = 1;
    setsockopt(opened.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (shared && setsockopt(opened.fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
        return fail(error, where, "SO_REUSEPORT");
    // [::]:PORT and 0.0.0.0:PORT are separate listeners.
    if (bind_address->sa_family == AF_INET6)
        setsockopt(opened.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(opened.fd, bind_address, address.length) != 0)
        return fail(error, where, "bind");
    if (listen(opened.fd, backlog) != 0)
        return fail(error, where, "listen");
    *out = opened.release();
    return TRUE;
}

gboolean bound_address(int fd, const std::string &where, socket_address *out, GError **error)
{
    out->length = sizeof out->storage;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&out->storage), &out->length) != 0)
        return fail(error, where, "getsockname");
    return TRUE;
}

} // namespace

gboolean listener_open(const socket_address &address, bool tls, listener *out, GError **error)
{
    const std::string where = describe(address);
    // The sockets of a listener share their port, which any process of the
    // same user could then join: first make sure no one holds the address,
    // with a socket that shares nothing, and take its port.
    int probe_fd = -1;
    if (!open_socket(address, false, where, &probe_fd, error))
        return FALSE;
    unique_fd probe(probe_fd);
    socket_address bound;
    if (!bound_address(probe.fd, where, &bound, error))
        return FALSE;
    close(probe.release());
    listener opened;
    if (!open_socket(bound, true, where, &opened.fd, error))
        return FALSE;
    std::string host;
    int port;
    if (!socket_address_host_port(reinterpret_cast<const sockaddr *>(&bound.storage), bound.length, &host, &port))
    {
        listener_close(&opened);
        return fail(error, where, "unknown address family");
    }
    opened.tls = tls;
    opened.url = (tls ? "https://" : "http://") + host + ":" + std::to_string(port);
    *out = opened;
    return TRUE;
}

gboolean listener_open_sibling(const listener &first, int *fd, GError **error)
{
    socket_address bound;
    return bound_address(first.fd, first.url, &bound, error) && open_socket(bound, true, first.url, fd, error);
}

// Resetting fd to -1 makes a second call, or a call on a listener that was never opened, do
// nothing.
void listener_close(listener *listener)
{
    if (listener->fd >= 0)
        close(listener->fd);
    listener->fd = -1;
}
