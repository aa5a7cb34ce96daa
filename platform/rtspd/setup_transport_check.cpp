/*
 * Compares the transport chosen for a SETUP with the first one found in the session, by family.
 * Looking at one is enough as long as every earlier SETUP passed the same check.
 */
#include "setup_transport_check.h"

namespace {

// This is 0, no flag set, so it can mark that nothing was found yet.
constexpr GstRTSPLowerTrans no_transport = GST_RTSP_LOWER_TRANS_UNKNOWN;

// TCP, UDP or multicast, without what carries it further (HTTP, TLS).
GstRTSPLowerTrans family(GstRTSPLowerTrans lower)
{
    // Masking turns TCP with HTTP into plain TCP, so the two compare equal.
    return static_cast<GstRTSPLowerTrans>(lower & (GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_UDP_MCAST |
                                                   GST_RTSP_LOWER_TRANS_TCP));
}

// The family of the first stream transport the session holds.
GstRTSPFilterResult find_held(GstRTSPSession *, GstRTSPSessionMedia *media, gpointer held)
{
    auto *found = static_cast<GstRTSPLowerTrans *>(held);
    GPtrArray *transports = gst_rtsp_session_media_get_transports(media);
    // The result is shared by all media of the session; once it is set, this loop ends and later
    // media are skipped.
    for (guint i = 0; i < transports->len && *found == no_transport; i++)
    {
        auto *transport = static_cast<GstRTSPStreamTransport *>(g_ptr_array_index(transports, i));
        // A stream not set up yet has a null slot.
        if (transport != nullptr)
            *found = family(gst_rtsp_stream_transport_get_transport(transport)->lower_transport);
    }
    g_ptr_array_unref(transports);
    return GST_RTSP_FILTER_KEEP;
}

} // namespace

gboolean setup_transport_keeps_family(GstRTSPSession *session, const GstRTSPTransport *chosen)
{
    if (session == nullptr)
        return TRUE;
    GstRTSPLowerTrans held = no_transport;
    g_list_free(gst_rtsp_session_filter(session, find_held, &held));
    return held == no_transport || held == family(chosen->lower_transport);
}
