// The multicast groups replay sessions stream to: each session takes a group
// and a pair of ports (RTP, RTCP) from the pool for as long as its media
// lives, and gives them back when it ends.
#pragma once

#include <gst/rtsp-server/rtsp-address-pool.h>

// The site-local, administratively scoped groups (RFC 2365) 239.255.42.1 to
// .254, with TTL 1: no packet leaves the device's own network unless a router
// is told to route it. Each group has ports of its own (the library binds
// them on every address), from 50002 for the first on, so that each session
// has its group and ports: a receiver joins what it plays and nothing else.
inline constexpr guint replay_multicast_groups = 254;
inline constexpr guint16 replay_multicast_first_port = 50002;
inline constexpr guint8 replay_multicast_ttl = 1;

GstRTSPAddressPool *replay_multicast_pool_new(void);
