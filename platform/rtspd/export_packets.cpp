#include "export_packets.h"

namespace {

// RTP packets, header included: a twenty-third as many as at 1400 bytes
// (at 8 KiB eight sessions reached only 0.6x of a plain copy), half of the
// 64 KiB an interleaved frame can hold.
constexpr guint export_packet_size = 32768;

bool every_stream_over_tcp(GstRTSPSessionMedia *session_media)
{
    GstRTSPMedia *media = gst_rtsp_session_media_get_media(session_media);
    const guint streams = gst_rtsp_media_n_streams(media);
    for (guint index = 0; index < streams; index++)
    {
        GstRTSPStreamTransport *stream_transport = gst_rtsp_session_media_get_transport(session_media, index);
        // A stream not set up sends nothing.
        if (stream_transport == nullptr)
            continue;
        const GstRTSPTransport *transport = gst_rtsp_stream_transport_get_transport(stream_transport);
        if (transport->lower_transport != GST_RTSP_LOWER_TRANS_TCP)
            return false;
    }
    return true;
}

// The payloaders are the elements that cut packets to a size: those with an
// "mtu".
void size_packets(GstElement *pipeline, bool export_size)
{
    g_autoptr(GstIterator) elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK)
    {
        GObject *element = G_OBJECT(g_value_get_object(&item));
        GParamSpec *mtu = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "mtu");
        if (mtu != nullptr && G_IS_PARAM_SPEC_UINT(mtu))
            g_object_set(element, "mtu", export_size ? export_packet_size : G_PARAM_SPEC_UINT(mtu)->default_value,
                         nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
}

} // namespace

void export_packets_size(GstRTSPContext *ctx, gboolean rate_control)
{
    if (ctx->media == nullptr || ctx->sessmedia == nullptr)
        return;
    g_autoptr(GstElement) pipeline = gst_rtsp_media_get_element(ctx->media);
    size_packets(pipeline, !rate_control && every_stream_over_tcp(ctx->sessmedia));
}
