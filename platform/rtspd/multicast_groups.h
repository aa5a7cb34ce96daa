// The multicast groups rtspd may stream replays to, as configured: a range of
// IPv4 group addresses, one session per group, and the TTL of what is sent.
#pragma once

#include <glib.h>

#include <string>

struct multicast_groups
{
    guint32 first; // host byte order
    guint32 last;  // not below first
    guint8 ttl;    // 1 to 255
};

// The site-local, administratively scoped groups (RFC 2365) 239.255.42.1 to
// .254, with TTL 1: no packet leaves the device's own network unless a router
// is told to route it.
inline constexpr multicast_groups multicast_groups_default = {0xEFFF2A01, 0xEFFF2AFE, 1};

// Each group has ports of its own (the library binds them on every address),
// the first group 50002-50003, each next one two ports up; so a range holds
// no more groups than ports are left above.
inline constexpr guint16 multicast_groups_first_port = 50002;
inline constexpr guint multicast_groups_max = (65536 - multicast_groups_first_port) / 2;

// Reads "FIRST-LAST" (dotted IPv4 group addresses, FIRST not after LAST) into
// groups' range. Groups of the local network control block (224.0.0.0/24:
// routing protocols, all hosts) are refused with any other address that is no
// IPv4 multicast group.
gboolean multicast_groups_parse_range(const char *text, multicast_groups *groups, GError **error);

guint multicast_groups_count(const multicast_groups &groups);

// The dotted form of a group's address.
std::string multicast_groups_address(guint32 address);

// The RTP port of the index-th group (from 0); RTCP is the next one.
guint16 multicast_groups_rtp_port(guint index);

// "239.255.42.1 to 239.255.42.254 (254 groups), ports 50002-50509, TTL 1": for the start line.
std::string multicast_groups_describe(const multicast_groups &groups);
