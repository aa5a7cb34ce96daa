/*
 * Ties a tunnelled RTSP connection to one peer address and one user name. The address check
 * compares the far ends of the connection's two sockets anew on each call, while the user check
 * stores the first name it gets on the client object and compares later names with it. Connections
 * that are not tunnelled pass both.
 */
#include "tunnel_binding.h"

#include <string>

#include "limited_log.h"

namespace {

GInetAddress *peer_of(GSocket *socket)
{
    g_autoptr(GSocketAddress) address = g_socket_get_remote_address(socket, nullptr);
    if (address == nullptr || !G_IS_INET_SOCKET_ADDRESS(address))
        return nullptr;
    // The socket address owns the inner address and is released on return, so the caller gets a
    // reference of its own.
    return G_INET_ADDRESS(g_object_ref(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address))));
}

GQuark user_quark()
{
    return g_quark_from_static_string("replay-tunnel-user");
}

limited_log refusal_log;

void log_refusal(GInetAddress *from, GInetAddress *owner)
{
    g_autofree gchar *from_text = g_inet_address_to_string(from);
    g_autofree gchar *owner_text = g_inet_address_to_string(owner);
    limited_log_message(refusal_log, "%s: tunnel POST leg refused, the tunnel is %s's", from_text, owner_text);
}

} // namespace

gboolean tunnel_binding_admit(GstRTSPContext *ctx)
{
    GstRTSPConnection *connection = ctx->conn;
    if (connection == nullptr || !gst_rtsp_connection_is_tunneled(connection))
        return TRUE;
    // Requests are read from the POST leg and answers written to the GET leg, so the two sockets
    // tell the legs apart.
    GSocket *read = gst_rtsp_connection_get_read_socket(connection);
    GSocket *write = gst_rtsp_connection_get_write_socket(connection);
    if (read == nullptr || write == nullptr || read == write)
        return TRUE;
    g_autoptr(GInetAddress) from = peer_of(read);
    g_autoptr(GInetAddress) owner = peer_of(write);
    if (from != nullptr && owner != nullptr && g_inet_address_equal(from, owner))
        return TRUE;
    // A peer whose address can't be read is refused too, but without a log line, which needs both
    // addresses.
    if (from != nullptr && owner != nullptr)
        log_refusal(from, owner);
    // Its end: the library takes the tunnel back, for the client's next POST leg.
    g_socket_shutdown(read, TRUE, FALSE, nullptr);
    return FALSE;
}

gboolean tunnel_binding_admit_user(GstRTSPClient *client, const char *user)
{
    GstRTSPConnection *connection = gst_rtsp_client_get_connection(client);
    if (user == nullptr || connection == nullptr || !gst_rtsp_connection_is_tunneled(connection))
        return TRUE;
    // A client's requests are handled one at a time, on its own thread.
    const char *bound = static_cast<const char *>(g_object_get_qdata(G_OBJECT(client), user_quark()));
    if (bound == nullptr)
    {
        // The copy outlives the caller's string and is freed with the client.
        g_object_set_qdata_full(G_OBJECT(client), user_quark(), g_strdup(user), g_free);
        return TRUE;
    }
    // The match is exact: after "admin", "Admin" is refused.
    return g_str_equal(bound, user);
}
