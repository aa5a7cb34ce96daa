/*
 * Opens a non-blocking TCP listener per address and accepts connections from the default main
 * context. Each listener has a reference-counted watch, held by whichever source currently drives
 * it. The socket source runs accept_one; when accepting fails, that source ends and a timeout
 * takes over the watch, and resume_accepting then makes a new socket source. The watch, and with
 * it the pause length, thus outlives the single sources.
 */
#include "rtsp_listeners.h"

#include <cstdio>

#include <netinet/in.h>

#include "limited_log.h"

namespace {

constexpr gint listen_backlog = 128;
// Pauses after a failed accept: the first, and the longest that doubling reaches.
constexpr guint first_pause_ms = 10;
constexpr guint longest_pause_ms = 1000;

limited_log accept_log(G_LOG_LEVEL_WARNING);

// A listener and what it hands its connections to; shared by the source
// watching it and, while accepting pauses, the timeout that resumes it.
struct listener_watch
{
    // The watch owns a reference to both objects, dropped in listener_watch_clear.
    GSocket *listener;
    ReplayServer *server;
    guint pause_ms; // the last pause; 0 once a connection was accepted
};

void listener_watch_clear(gpointer data)
{
    auto *watch = static_cast<listener_watch *>(data);
    g_object_unref(watch->listener);
    g_object_unref(watch->server);
}

void listener_watch_release(gpointer data)
{
    g_rc_box_release_full(data, listener_watch_clear);
}

gboolean accept_one(GSocket *listener, GIOCondition, gpointer data);

void watch_listener(listener_watch *watch)
{
    GSource *source = g_socket_create_source(watch->listener, G_IO_IN, nullptr);
    // The source holds its own reference to the watch, and the destroy notify gives it back when
    // the source goes.
    g_source_set_callback(source, G_SOURCE_FUNC(accept_one), g_rc_box_acquire(watch), listener_watch_release);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

gboolean resume_accepting(gpointer data)
{
    watch_listener(static_cast<listener_watch *>(data));
    // The timeout runs once. The new socket source has its own reference by now, so dropping the
    // timeout's leaves the watch alive.
    return G_SOURCE_REMOVE;
}

gboolean accept_one(GSocket *listener, GIOCondition, gpointer data)
{
    auto *watch = static_cast<listener_watch *>(data);
    g_autoptr(GError) error = nullptr;
    GSocket *connection = g_socket_accept(listener, nullptr, &error);
    if (connection != nullptr)
    {
        watch->pause_ms = 0;
        replay_server_take_connection(watch->server, connection);
        return G_SOURCE_CONTINUE;
    }
    // The connection can be gone again between the wakeup and the accept. That is no failure, so
    // the source stays and the pause length is left alone.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
        return G_SOURCE_CONTINUE;
    // Without a descriptor left the listener stays readable: watching it on
    // would spin. It rests instead, longer each time until one is accepted.
    watch->pause_ms = watch->pause_ms == 0 ? first_pause_ms : MIN(watch->pause_ms * 2, longest_pause_ms);
    // Failures in a row pause 10, 20, 40, 80, 160, 320 and 640 ms, then 1000 each time, since 1280
    // is cut to the longest.
    limited_log_message(accept_log, "accept failed, accepting again in %u ms: %s", watch->pause_ms, error->message);
    // The timeout takes its reference before the return below ends the socket source and drops
    // that one's, so the count cannot reach zero in between.
    g_timeout_add_full(G_PRIORITY_DEFAULT, watch->pause_ms, resume_accepting, g_rc_box_acquire(watch),
                       listener_watch_release);
    return G_SOURCE_REMOVE;
}

// "::1" and "[::1]" alike.
GInetAddress *address_from_text(const std::string &text)
{
    std::string bare = text;
    // "[::1]" has 5 characters and substr(1, 3) leaves "::1". A bare "[]" is not stripped and
    // fails to parse as it stands.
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
    // With a blocking socket, an accept that finds nothing pending would stall the whole main
    // loop.
    g_socket_set_blocking(listener, FALSE);
    g_socket_set_listen_backlog(listener, listen_backlog);
    // The IPv6-only option has to be set before the bind to count. TRUE allows the address to be
    // reused, so a restart is not held up by old connections in TIME_WAIT.
    if (!g_socket_bind(listener, where, TRUE, error) || !g_socket_listen(listener, error))
    {
        g_prefix_error(error, "cannot listen on %s port %u: ", text.c_str(), port);
        return FALSE;
    }
    auto *watch = g_rc_box_new0(listener_watch);
    *watch = {static_cast<GSocket *>(g_object_ref(listener)), REPLAY_SERVER(g_object_ref(server)), 0};
    watch_listener(watch);
    // The box was made with one reference and the source took a second; dropping the first leaves
    // the source as sole holder.
    listener_watch_release(watch);

    g_autofree gchar *shown = g_inet_address_to_string(address);
    if (family == G_SOCKET_FAMILY_IPV6)
        printf("listening on rtsp://[%s]:%u\n", shown, port);
    else
        printf("listening on rtsp://%s:%u\n", shown, port);
    // Output to a pipe or file is buffered, so without the flush a reader would not see the line
    // yet.
    fflush(stdout);
    return TRUE;
}

} // namespace

gboolean rtsp_listeners_start(ReplayServer *server, const std::vector<std::string> &addresses, guint16 port,
                              GError **error)
{
    for (const std::string &address : addresses)
    {
        // The first failure ends the loop; listeners started before it stay attached to the main
        // context.
        if (!start_one(server, address, port, error))
            return FALSE;
    }
    return TRUE;
}
