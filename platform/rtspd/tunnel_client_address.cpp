/*
 * Believes a forwarded address only when the connection's own peer is loopback, and returns it in
 * GLib's normalised spelling.
 */
#include "tunnel_client_address.h"

#include <gio/gio.h>

#include <cstring>

namespace {

bool is_loopback(GInetAddress *address)
{
    if (g_inet_address_get_is_loopback(address))
        return true;
    // A dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d.
    if (g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV6)
        return false;
    // The family check above guarantees the 16 bytes read here.
    const guint8 *bytes = g_inet_address_to_bytes(address);
    static const guint8 v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return memcmp(bytes, v4_mapped, sizeof v4_mapped) == 0 && bytes[12] == 127;
}

} // namespace

std::string tunnel_client_address(const char *peer, const char *forwarded)
{
    if (peer == nullptr || forwarded == nullptr)
        return {};
    g_autoptr(GInetAddress) from = g_inet_address_new_from_string(peer);
    if (from == nullptr || !is_loopback(from))
        return {};
    g_autoptr(GInetAddress) client = g_inet_address_new_from_string(forwarded);
    if (client == nullptr)
        return {};
    // The returned std::string copies the text before it is freed.
    g_autofree gchar *text = g_inet_address_to_string(client);
    return text;
}
