/*
 * Checks the URLs a listener may be announced at and finds the one that belongs to a listener or
 * to an accepted connection. advertised_url_parse reduces the text to one plain form;
 * advertised_addresses_set joins such URLs to the opened listeners in a table, which the lookups
 * then search by bound host, port and TLS, or by listener URL. No lock guards the table, so
 * setting and clearing it must not overlap with lookups. An empty answer means nothing is
 * advertised, and the caller falls back to an address it works out otherwise.
 */
#include "advertised_address.h"

#include <arpa/inet.h>
#include <string.h>

#include "device_service.h"
#include "service_xaddr.h"
#include "wsd_error.h"
#include "xaddrs.h"

namespace {

struct advertised_listener
{
    // advertised_address_of_listener searches by this; host and port below are cut from it, to be
    // compared with a connection's local end.
    std::string url; // as the listener is bound
    std::string host;
    int port;
    bool tls;
    std::string advertised;
};

// Set once before serving, read by every server thread.
std::vector<advertised_listener> table;

// The text is quoted escaped: it may hold any byte.
gboolean refuse(GError **error, const char *text, const char *why)
{
    g_autofree gchar *quoted = g_strescape(text, nullptr);
    g_set_error(error, WSD_ERROR, WSD_ERROR_INVALID_OPTION, "--advertise \"%s\": %s", quoted, why);
    return FALSE;
}

// Letters, digits and inner hyphens, 1 to 63 per label, 253 in all.
bool is_dns_name(const std::string &host)
{
    if (host.empty() || host.size() > 253)
        return false;
    size_t label_start = 0;
    // Runs one step past the last character, so the end closes a label just as a dot does. In
    // "cam-1.lan" labels close at i = 5 and i = 9 with lengths 5 and 3; in "cam." the last one
    // closes with length 0 and the name is refused.
    for (size_t i = 0; i <= host.size(); i++)
    {
        if (i < host.size() && host[i] != '.')
        {
            if (!g_ascii_isalnum(host[i]) && host[i] != '-')
                return false;
            continue;
        }
        const size_t length = i - label_start;
        if (length == 0 || length > 63 || host[label_start] == '-' || host[i - 1] == '-')
            return false;
        label_start = i + 1;
    }
    return true;
}

// The host as a URL carries it, or empty when it is no host this device can
// be announced at.
std::string url_host(const char *host)
{
    if (!host)
        return {};
    const std::string text = host;
    unsigned char address[sizeof(struct in6_addr)];
    // A colon cannot occur in a DNS name, so it marks an IPv6 literal, which arrives without its
    // brackets and gets them back here. Numeric IPv4, being digits and dots, goes through the
    // label check below.
    if (text.find(':') != std::string::npos)
        return inet_pton(AF_INET6, host, address) == 1 ? "[" + text + "]" : std::string();
    g_autofree gchar *lower = g_ascii_strdown(host, -1);
    return is_dns_name(lower) ? std::string(lower) : std::string();
}

} // namespace

gboolean advertised_url_parse(const char *text, std::string *normalized, GError **error)
{
    g_autoptr(GError) parse_error = nullptr;
    // Encoded and non-DNS: the parts come back exactly as written, to be
    // checked here rather than decoded first.
    g_autoptr(GUri) uri = g_uri_parse(text, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS),
                                      &parse_error);
    if (!uri)
        return refuse(error, text, "not a URL");
    g_autofree gchar *scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    const bool tls = strcmp(scheme, "https") == 0;
    if (!tls && strcmp(scheme, "http") != 0)
        return refuse(error, text, "the scheme must be http or https");
    if (g_uri_get_userinfo(uri))
        return refuse(error, text, "a user belongs in no device address");
    const char *path = g_uri_get_path(uri);
    if ((*path && strcmp(path, "/") != 0) || g_uri_get_query(uri) || g_uri_get_fragment(uri))
        return refuse(error, text, "only scheme, host and port: the device chooses the paths");
    const std::string host = url_host(g_uri_get_host(uri));
    if (host.empty())
        return refuse(error, text, "the host must be a DNS name, a numeric IPv4 address or an IPv6 one in brackets");
    // -1 when the URL names no port, which is allowed; 0 is not.
    const int port = g_uri_get_port(uri);
    if (port == 0)
        return refuse(error, text, "the port must be from 1 to 65535");
    *normalized = std::string(scheme) + "://" + host;
    // With https, 443 is dropped and 80 is kept; with http it is the other way round.
    if (port > 0 && port != (tls ? 443 : 80))
        *normalized += ":" + std::to_string(port);
    return TRUE;
}

void advertised_addresses_set(const std::vector<listener> &listeners, const std::vector<std::string> &urls)
{
    table.clear();
    if (urls.empty())
        return;
    for (size_t i = 0; i < listeners.size(); i++)
    {
        const std::string &url = listeners[i].url;
        const size_t host_start = url.find("://") + 3;
        const size_t port_start = url.rfind(':');
        table.push_back({url, url.substr(host_start, port_start - host_start),
                         atoi(url.c_str() + port_start + 1), listeners[i].tls,
                         urls.size() == 1 ? urls[0] : urls.at(i)});
    }
}

void advertised_addresses_clear(void)
{
    table.clear();
}

std::string advertised_address_for(const std::string &host, int port, bool tls)
{
    // A listener on the very address goes before a wildcard one on the same
    // port, and a wildcard takes only its own family's connections.
    const char *wildcard = !host.empty() && host.front() == '[' ? "[::]" : "0.0.0.0";
    // Holds the first wildcard match while the search goes on, so an exact match later in the
    // table still wins.
    const advertised_listener *found = nullptr;
    for (const advertised_listener &each : table)
    {
        if (each.tls != tls || each.port != port)
            continue;
        // Comparing text is enough because socket_address_host_port wrote both sides.
        if (each.host == host)
            return each.advertised;
        if (!found && each.host == wildcard)
            found = &each;
    }
    return found ? found->advertised : std::string();
}

std::string advertised_address_of_listener(const std::string &listener_url)
{
    for (const advertised_listener &each : table)
        if (each.url == listener_url)
            return each.advertised;
    return {};
}

std::vector<std::string> announced_device_service_urls(const std::vector<std::string> &listener_urls)
{
    std::vector<std::string> urls;
    // Read once, so that all listeners are expanded from the same view of the interfaces.
    const interface_addresses interfaces = interface_addresses_now();
    for (const std::string &listener_url : listener_urls)
    {
        const std::string advertised = advertised_address_of_listener(listener_url);
        std::vector<std::string> found = advertised.empty() ? device_service_urls({listener_url}, interfaces)
                                                             : std::vector<std::string>{service_xaddr(
                                                                   advertised, device_service_registration())};
        urls.insert(urls.end(), found.begin(), found.end());
    }
    return urls;
}
