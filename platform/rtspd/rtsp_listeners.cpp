/*
 * Opens one non-blocking TCP socket per address and leaves a GLib source watching each, so
 * connections are accepted later, when the default main context runs. Addresses are taken in order
 * and the first failure ends the start; listeners opened before it stay attached.
 */
#include "rtsp_listeners.h"

#include <cstdio>

#include <netinet/in.h>

namespace {

constexpr gint listen_backlog = 128;

// Takes one connection per wake-up: any still queued leave the socket readable, so the source
// fires again. Failed accepts also return G_SOURCE_CONTINUE, since G_SOURCE_REMOVE would end this
// listener for good.
gboolean accept_one(GSocket *listener, GIOCondition, gpointer server)
{
    g_autoptr(GError) error = nullptr;
    GSocket *connection = g_socket_accept(listener, nullptr, &error);
    if (connection != nullptr)
        replay_server_take_connection(REPLAY_SERVER(server), connection);
    else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
        g_warning("accept failed: %s", error->message);
    return G_SOURCE_CONTINUE;
}

// "::1" and "[::1]" alike.
GInetAddress *address_from_text(const std::string &text)
{
    std::string bare = text;
    // "[::1]" has five characters, so three are kept: "::1". A bare "[]" stays as it is and fails
    // to parse.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    return g_inet_address_new_from_string(bare.c_str());
}

gboolean start_one(ReplayServer *server, const std::string &text, guint16 port, GError **error)
{
    g_autoptr(GInetAddress) address = address_from_text(text);
    if (address == nullptr)
    {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "'%s' is no numeric IPv4 or IPv6 address",
                    text.c_str());
        return FALSE;
    }
    const GSocketFamily family = g_inet_address_get_family(address);
    g_autoptr(GSocket) listener = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
    if (listener == nullptr)
        return FALSE;
    g_autoptr(GSocketAddress) where = g_inet_socket_address_new(address, port);
    // An IPv6 wildcard serves IPv6 only; IPv4 has its own listener.
    if (family == G_SOCKET_FAMILY_IPV6)
        g_socket_set_option(listener, IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
    // A client may give up between the wake-up and the accept; a blocking socket would then stall
    // the main loop.
    g_socket_set_blocking(listener, FALSE);
    g_socket_set_listen_backlog(listener, listen_backlog);
    // TRUE allows address reuse, so a restart can bind while old connections linger in TIME_WAIT.
    if (!g_socket_bind(listener, where, TRUE, error) || !g_socket_listen(listener, error))
    {
        g_prefix_error(error, "cannot listen on %s port %u: ", text.c_str(), port);
        return FALSE;
    }
    GSource *source = g_socket_create_source(listener, G_IO_IN, nullptr);
    // The source holds its own references to the server and the listener, so the listener outlives
    // this function.
    g_source_set_callback(source, G_SOURCE_FUNC(accept_one), g_object_ref(server), g_object_unref);
    g_source_attach(source, nullptr);
    g_source_unref(source);

    g_autofree gchar *shown = g_inet_address_to_string(address);
    if (family == G_SOCKET_FAMILY_IPV6)
        printf("listening on rtsp://[%s]:%u\n", shown, port);
    else
        printf("listening on rtsp://%s:%u\n", shown, port);
    // Stdout is fully buffered when piped; a waiting reader needs the line now.
    fflush(stdout);
    return TRUE;
}

} // namespace

gboolean rtsp_listeners_start(ReplayServer *server, const std::vector<std::string> &addresses, guint16 port,
                              GError **error)
{
    for (const std::string &address : addresses)
    {
        if (!start_one(server, address, port, error))
            return FALSE;
    }
    return TRUE;
}
