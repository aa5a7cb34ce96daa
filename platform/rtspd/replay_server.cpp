/*
 * Each accepted socket passes two bounds before the library gets it: first a slot for its address,
 * then a place in the total, for which a waiting connection may be closed. The library then calls
 * create_client while admitting still holds the peer's address, and there the new client is tied
 * to its slot and counted. Its closed signal undoes both steps. The idle sweep and the search for
 * room walk the library's client list with filters, whose return value decides whether a
 * connection stays.
 */
#include "replay_server.h"

#include "client_slot.h"
#include "connection_slots.h"
#include "limited_log.h"
#include "replay_client.h"

struct _ReplayServer
{
    GstRTSPOnvifServer parent;
    guint max_clients;
    guint idle_seconds;
    gint clients; // atomic: connections accepted and not yet closed
    connection_slots *slots;
    // The address of the connection being handed to the library, for the
    // client it makes (connections are accepted in the main loop only).
    const char *admitting;
};

G_DEFINE_TYPE(ReplayServer, replay_server, GST_TYPE_RTSP_ONVIF_SERVER)

namespace {

// A request's headers and body: RTSP requests are small; anything bigger is
// garbage, not something to buffer.
constexpr guint content_length_limit = 64 * 1024;

// A flood of connections must not flood the log.
limited_log refusal_log(G_LOG_LEVEL_WARNING), idle_log, make_room_log;

// Undoes what create_client did for this client: the address slot goes back, then the total drops.
// The result of the decrement is not needed.
void client_closed(GstRTSPClient *client, ReplayServer *server)
{
    client_slot_release(client);
    g_atomic_int_dec_and_test(&server->clients);
}

GstRTSPClient *create_client(GstRTSPServer *server)
{
    GstRTSPClient *client = GST_RTSP_CLIENT(replay_client_new());
    // The getters return references of their own and the setters take another, so these four are
    // dropped when the function returns.
    g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(server);
    g_autoptr(GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points(server);
    g_autoptr(GstRTSPAuth) auth = gst_rtsp_server_get_auth(server);
    g_autoptr(GstRTSPThreadPool) threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_client_set_session_pool(client, pool);
    gst_rtsp_client_set_mount_points(client, mounts);
    gst_rtsp_client_set_auth(client, auth);
    gst_rtsp_client_set_thread_pool(client, threads);
    gst_rtsp_client_set_content_length_limit(client, content_length_limit);
    ReplayServer *self = REPLAY_SERVER(server);
    // Null when the library makes a client outside replay_server_take_connection; no slot was
    // taken then, so none is tied to the client.
    if (self->admitting != nullptr)
        client_slot_assign(client, self->slots, self->admitting);
    g_atomic_int_inc(&self->clients);
    // Connecting as an object ties the handler to the server's lifetime: a client that outlives
    // the server does not call into freed memory.
    g_signal_connect_object(client, "closed", G_CALLBACK(client_closed), server, G_CONNECT_DEFAULT);
    return client;
}

GstRTSPFilterResult close_if_idle(GstRTSPServer *server, GstRTSPClient *client, gpointer)
{
    const guint idle_seconds = REPLAY_SERVER(server)->idle_seconds;
    if (!REPLAY_IS_CLIENT(client) || !replay_client_is_idle(REPLAY_CLIENT(client), idle_seconds))
        return GST_RTSP_FILTER_KEEP;
    limited_log_message(idle_log, "%s: closing a connection idle for %u s",
                        replay_client_address(REPLAY_CLIENT(client)).c_str(), idle_seconds);
    return GST_RTSP_FILTER_REMOVE;
}

struct longest_waiting
{
    GstRTSPClient *client = nullptr;
    // The starting value is above every real time, so the first waiting client replaces it, and
    // one that reports G_MAXINT64 is never chosen.
    gint64 since = G_MAXINT64;
};

GstRTSPFilterResult find_longest_waiting(GstRTSPServer *, GstRTSPClient *client, gpointer data)
{
    auto *found = static_cast<longest_waiting *>(data);
    if (REPLAY_IS_CLIENT(client))
    {
        const gint64 since = replay_client_waiting_since(REPLAY_CLIENT(client));
        // Strictly less, so of two clients waiting since the same moment the one visited first
        // stays chosen.
        if (since < found->since)
            *found = {client, since};
    }
    return GST_RTSP_FILTER_KEEP;
}

GstRTSPFilterResult close_chosen(GstRTSPServer *, GstRTSPClient *client, gpointer chosen)
{
    return client == chosen ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
}

// Closes the connection without a session that has waited longest; FALSE
// when every connection holds a session.
bool make_room(ReplayServer *server)
{
    GstRTSPServer *rtsp_server = GST_RTSP_SERVER(server);
    longest_waiting found;
    // The first pass only looks. With clients waiting since 5000000 and 3000000 µs it finds the
    // second, and at 9000000 µs the log below says 6000 ms.
    g_list_free(gst_rtsp_server_client_filter(rtsp_server, find_longest_waiting, &found));
    if (found.client == nullptr)
        return false;
    limited_log_message(make_room_log, "%s: connection closed to make room, it had waited %" G_GINT64_FORMAT " ms",
                        replay_client_address(REPLAY_CLIENT(found.client)).c_str(),
                        (g_get_monotonic_time() - found.since) / 1000);
    g_list_free(gst_rtsp_server_client_filter(rtsp_server, close_chosen, found.client));
    return true;
}

void refuse(const char *ip, const char *why)
{
    limited_log_message(refusal_log, "%s: connection refused, %s", ip, why);
}

} // namespace

static void replay_server_finalize(GObject *object)
{
    delete REPLAY_SERVER(object)->slots;
    G_OBJECT_CLASS(replay_server_parent_class)->finalize(object);
}

static void replay_server_class_init(ReplayServerClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = replay_server_finalize;
    GST_RTSP_SERVER_CLASS(klass)->create_client = create_client;
}

// GObject hands over zeroed memory, so clients starts at 0 and admitting at null.
static void replay_server_init(ReplayServer *)
{
}

// The limits and slots are set here, not in init, so a server must be made through this function
// before it takes connections.
ReplayServer *replay_server_new(guint max_clients, guint per_address, guint idle_seconds)
{
    ReplayServer *server = REPLAY_SERVER(g_object_new(REPLAY_TYPE_SERVER, nullptr));
    server->max_clients = max_clients;
    server->slots = new connection_slots(per_address);
    server->idle_seconds = idle_seconds;
    return server;
}

void replay_server_take_connection(ReplayServer *server, GSocket *connection)
{
    g_autoptr(GSocket) owned = connection;
    g_autoptr(GSocketAddress) peer = g_socket_get_remote_address(owned, nullptr);
    // A peer that has already gone has no address; returning here drops the socket before any slot
    // is taken.
    if (peer == nullptr || !G_IS_INET_SOCKET_ADDRESS(peer))
        return;
    GInetSocketAddress *inet = G_INET_SOCKET_ADDRESS(peer);
    g_autofree gchar *ip = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    // The address bound comes first, so an address already at its limit cannot push out somebody
    // else's connection.
    if (!server->slots->take(ip))
        return refuse(ip, "its address holds its connections");
    if (static_cast<guint>(g_atomic_int_get(&server->clients)) >= server->max_clients && !make_room(server))
    {
        // No client was made that could return the slot on closing, so it is returned here.
        server->slots->give_back(ip);
        return refuse(ip, "every connection holds a session");
    }
    // The library takes the socket over, also when it fails; the client it
    // made, if any, gives the slot back.
    server->admitting = ip;
    // The steal empties owned, which keeps the cleanup from releasing a socket the library now
    // holds.
    gst_rtsp_server_transfer_connection(GST_RTSP_SERVER(server), static_cast<GSocket *>(g_steal_pointer(&owned)), ip,
                                        g_inet_socket_address_get_port(inet), nullptr);
    // The address text is freed on return, so the pointer must not outlive this call.
    server->admitting = nullptr;
}

void replay_server_close_idle(ReplayServer *server)
{
    // close_if_idle never asks for a client to be kept by reference, so the returned list is
    // empty.
    g_list_free_full(gst_rtsp_server_client_filter(GST_RTSP_SERVER(server), close_if_idle, nullptr), g_object_unref);
}
