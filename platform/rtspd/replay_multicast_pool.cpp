/*
 * Gives every configured multicast group a pool range of its own, one address wide and two ports
 * long, so that a port P at index 0 yields P and P+1.
 */
#include "replay_multicast_pool.h"

GstRTSPAddressPool *replay_multicast_pool_new(const multicast_groups &groups)
{
    GstRTSPAddressPool *pool = gst_rtsp_address_pool_new();
    for (guint index = 0; index < multicast_groups_count(groups); index++)
    {
        const std::string address = multicast_groups_address(groups.first + index);
        const guint16 rtp_port = multicast_groups_rtp_port(index);
        gst_rtsp_address_pool_add_range(pool, address.c_str(), address.c_str(), rtp_port, rtp_port + 1, groups.ttl);
    }
    return pool;
}
