#include "replay_multicast_pool.h"

GstRTSPAddressPool *replay_multicast_pool_new(void)
{
    GstRTSPAddressPool *pool = gst_rtsp_address_pool_new();
    for (guint group = 1; group <= replay_multicast_groups; group++)
    {
        g_autofree gchar *address = g_strdup_printf("239.255.42.%u", group);
        const guint16 rtp_port = static_cast<guint16>(replay_multicast_first_port + 2 * (group - 1));
        gst_rtsp_address_pool_add_range(pool, address, address, rtp_port, rtp_port + 1, replay_multicast_ttl);
    }
    return pool;
}
