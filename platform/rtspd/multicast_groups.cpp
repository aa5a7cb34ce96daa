/*
 * Turns the text of a multicast range into checked bounds and derives the groups' addresses, ports
 * and description from them. Parsing checks both ends, their order and the size of the range, and
 * writes the bounds only when all of that holds; the counting and port arithmetic rely on it and
 * check nothing themselves. Addresses are kept in host byte order, so that they compare and
 * subtract as plain numbers.
 */
#include "multicast_groups.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// 224.0.0.0/4.
constexpr guint32 multicast_mask = 0xF0000000;
constexpr guint32 multicast_prefix = 0xE0000000;
// 224.0.0.0/24 (RFC 5771): link-local, TTL ignored, read by every host and router.
constexpr guint32 local_control_mask = 0xFFFFFF00;
constexpr guint32 local_control_prefix = 0xE0000000;

gboolean parse_group(const std::string &text, guint32 *address, GError **error)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--multicast-range: \"%s\" is no dotted IPv4 address", text.c_str());
        return FALSE;
    }
    *address = ntohl(parsed.s_addr);
    if ((*address & multicast_mask) != multicast_prefix)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--multicast-range: %s is no IPv4 multicast group (224.0.0.0 to 239.255.255.255)", text.c_str());
        return FALSE;
    }
    if ((*address & local_control_mask) == local_control_prefix)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--multicast-range: %s is in 224.0.0.0/24, the local network control block of every host "
                    "and router",
                    text.c_str());
        return FALSE;
    }
    return TRUE;
}

} // namespace

gboolean multicast_groups_parse_range(const char *text, multicast_groups *groups, GError **error)
{
    const char *dash = strchr(text, '-');
    if (dash == nullptr)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--multicast-range takes FIRST-LAST, such as 239.255.42.1-239.255.42.254, not \"%s\"", text);
        return FALSE;
    }
    guint32 first = 0, last = 0;
    // Checking the two ends is enough: the refused block is the lowest of the multicast addresses,
    // so no address between two accepted ends lies in it. The || stops at the first failure, so
    // error is set once.
    if (!parse_group(std::string(text, dash), &first, error) || !parse_group(dash + 1, &last, error))
        return FALSE;
    if (last < first)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--multicast-range: %s comes before %s", dash + 1, std::string(text, dash).c_str());
        return FALSE;
    }
    // The difference is one less than the count, hence >=: 7767 groups fit, the last on ports
    // 65534 and 65535.
    if (last - first >= multicast_groups_max)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--multicast-range holds %u groups; each has two ports from %u on, which leave room for %u",
                    last - first + 1, multicast_groups_first_port, multicast_groups_max);
        return FALSE;
    }
    groups->first = first;
    groups->last = last;
    return TRUE;
}

guint multicast_groups_count(const multicast_groups &groups)
{
    return groups.last - groups.first + 1;
}

std::string multicast_groups_address(guint32 address)
{
    const in_addr network{htonl(address)};
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &network, text, sizeof text);
    return text;
}

guint16 multicast_groups_rtp_port(guint index)
{
    // Steps of two leave the odd port for RTCP: index 253 gives 50002 + 506 = 50508. An index of
    // multicast_groups_max would reach 65536, which the cast turns into 0.
    return static_cast<guint16>(multicast_groups_first_port + 2 * index);
}

std::string multicast_groups_describe(const multicast_groups &groups)
{
    const guint count = multicast_groups_count(groups);
    g_autofree gchar *text = g_strdup_printf(
        "%s to %s (%u group%s), ports %u-%u, TTL %u", multicast_groups_address(groups.first).c_str(),
        multicast_groups_address(groups.last).c_str(), count, count == 1 ? "" : "s", multicast_groups_rtp_port(0),
        multicast_groups_rtp_port(count - 1) + 1, groups.ttl);
    return text;
}
