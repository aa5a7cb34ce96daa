/*
 * Turns a socket address into a listening TCP socket and the URL that names it. listener_open
 * creates, binds and listens, then asks the kernel for the bound address, from which the URL is
 * built. Until the last step the descriptor belongs to a local listener that is closed on return,
 * so a failure leaves nothing open and out untouched. After success the caller owns the descriptor
 * and ends it with listener_close.
 */
#include "listeners.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "wsd_error.h"

namespace {

// Connections the kernel holds until the server takes them; the server's own
// limits decide which it keeps.
constexpr int backlog = 512;

gboolean fail(GError **error, const std::string &where, const char *what)
{
    // Read first, before formatting can change errno.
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

} // namespace

gboolean listener_open(const socket_address &address, bool tls, listener *out, GError **error)
{
    const std::string where = describe(address);
    const auto *bind_address = reinterpret_cast<const sockaddr *>(&address.storage);
    listener opened;
    // Closed on every early return; handed to out only when listening.
    std::unique_ptr<listener, decltype(&listener_close)> holder(&opened, listener_close);
    opened.fd = socket(bind_address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (opened.fd < 0)
        return fail(error, where, "socket");
    int on = 1;
    // Lets a restarted daemon bind again while connections of the one before linger in TIME_WAIT.
    setsockopt(opened.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::]:PORT and 0.0.0.0:PORT are separate listeners.
    if (bind_address->sa_family == AF_INET6)
        setsockopt(opened.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(opened.fd, bind_address, address.length) != 0)
        return fail(error, where, "bind");
    if (listen(opened.fd, backlog) != 0)
        return fail(error, where, "listen");
    // For port 0 the kernel has picked a port by now, so the URL takes it from the socket and not
    // from address.
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    std::string host;
    int port;
    if (getsockname(opened.fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return fail(error, where, "getsockname");
    if (!socket_address_host_port(reinterpret_cast<const sockaddr *>(&bound), length, &host, &port))
        return fail(error, where, "unknown address family");
    opened.tls = tls;
    opened.url = (tls ? "https://" : "http://") + host + ":" + std::to_string(port);
    *out = opened;
    // out owns the descriptor now; with -1 here the holder's close does nothing.
    opened.fd = -1;
    return TRUE;
}

void listener_close(listener *listener)
{
    if (listener->fd >= 0)
        close(listener->fd);
    // A second call then does nothing, where the old number might already belong to another file.
    listener->fd = -1;
}
