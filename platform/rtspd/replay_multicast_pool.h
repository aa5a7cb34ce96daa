// The multicast groups replay sessions stream to: each session takes a group
// and a pair of ports (RTP, RTCP) from the pool for as long as its media
// lives, and gives them back when it ends; so each session has its group and
// ports, and a receiver joins what it plays and nothing else.
#pragma once

#include <gst/rtsp-server/rtsp-address-pool.h>

#include "multicast_groups.h"

GstRTSPAddressPool *replay_multicast_pool_new(const multicast_groups &groups);
