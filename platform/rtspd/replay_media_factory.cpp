#include "replay_media_factory.h"

#include <unistd.h>

#include "media_container.h"
#include "replay_end_mark.h"
#include "replay_media.h"
#include "replay_recorded_media.h"
#include "replay_recording.h"
#include "replay_segments_source.h"
#include "replay_stamp.h"

struct _ReplayMediaFactory
{
    GstRTSPOnvifMediaFactory parent;
};

G_DEFINE_TYPE(ReplayMediaFactory, replay_media_factory, GST_TYPE_RTSP_ONVIF_MEDIA_FACTORY)

namespace {

// H.264 from MP4 or Matroska, by the demuxer the file's first bytes name
// (parsebin for any other file). SPS and PPS go before every key frame
// (h264parse, not the payloader: that broke multi-slice key frames), so a
// player can start at any seek point.
constexpr const char file_demuxing[] = "filesrc name=media ! %s ! h264parse name=parser config-interval=-1";
// The media streams what the bin called pay0 sends; the stamp writes the
// ONVIF extension with each frame's recording time (replay_stamp.h), the end
// mark its E and T bits (replay_end_mark.h).
constexpr const char payloading[] =
    "rtph264pay pt=96 ! " REPLAY_STAMP_NAME " name=" REPLAY_MEDIA_STAMP_NAME " ! " REPLAY_END_MARK_NAME;

GstElement *build_pipeline(const char *demuxing, GError **error)
{
    // No ghost pads on the outer bin: the parser's sink waits for the
    // demuxer's pad, which appears only once the file is read.
    GstElement *bin = gst_parse_bin_from_description(demuxing, FALSE, error);
    if (bin == nullptr)
        return nullptr;
    GstElement *payloader = gst_parse_bin_from_description(payloading, TRUE, error);
    if (payloader == nullptr)
    {
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    gst_object_set_name(GST_OBJECT(payloader), "pay0");
    gst_bin_add(GST_BIN(bin), payloader);
    g_autoptr(GstElement) parser = gst_bin_get_by_name(GST_BIN(bin), "parser");
    gst_element_link(parser, payloader);
    return bin;
}

// A URI that names nothing to play makes no media; the client answers 404.
GstRTSPMedia *construct(GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
    replay_recording target;
    g_autoptr(GError) error = nullptr;
    if (!replay_recording_resolve(url->query, &target, &error))
    {
        g_message("no media to play: %s", error->message);
        return nullptr;
    }
    return GST_RTSP_MEDIA_FACTORY_CLASS(replay_media_factory_parent_class)->construct(factory, url);
}

// The segments listed now, the last as far as it is written when it plays; a
// segment the recorder starts later plays in a media made later.
GstElement *create_recorded_element(const replay_recording &target)
{
    g_autoptr(GError) error = nullptr;
    GstElement *element = build_pipeline(replay_recorded_demuxing, &error);
    if (element == nullptr)
    {
        g_warning("cannot build the replay pipeline: %s", error->message);
        return nullptr;
    }
    replay_recorded_media_prepare(element, target);
    return element;
}

GstElement *create_element(GstRTSPMediaFactory *, const GstRTSPUrl *url)
{
    replay_recording target;
    g_autoptr(GError) error = nullptr;
    if (replay_recording_resolve(url->query, &target, nullptr) && !target.segments.empty())
        return create_recorded_element(target);
    // The file checked is the file played: filesrc opens the descriptor's
    // own magic link, which no change to the media's path can redirect.
    const int media = replay_recording_open(url->query, &target, &error);
    if (media < 0)
    {
        // The recordings changed since construct looked.
        g_message("no media to play: %s", error->message);
        return nullptr;
    }
    const char *demuxer = media_container_demuxer(media);
    g_autofree gchar *demuxing = g_strdup_printf(file_demuxing, demuxer != nullptr ? demuxer : "parsebin");
    GstElement *element = build_pipeline(demuxing, &error);
    if (element == nullptr)
    {
        close(media);
        g_warning("cannot build the replay pipeline: %s", error->message);
        return nullptr;
    }
    g_autoptr(GstElement) source = gst_bin_get_by_name(GST_BIN(element), "media");
    g_autofree gchar *location = g_strdup_printf("/proc/self/fd/%d", media);
    g_object_set(source, "location", location, nullptr);
    // Held for as long as the source may open it.
    g_object_set_data_full(G_OBJECT(source), "replay-media-fd", GINT_TO_POINTER(media),
                           [](gpointer fd) { close(GPOINTER_TO_INT(fd)); });
    // Without a start time the element stamps frames with the server's clock.
    if (target.found.start_time && *target.found.start_time >= 0)
    {
        g_autoptr(GstElement) stamp = gst_bin_get_by_name(GST_BIN(element), REPLAY_MEDIA_STAMP_NAME);
        g_object_set(stamp, "ntp-offset", replay_ntp_time_ns(*target.found.start_time), nullptr);
    }
    return element;
}

} // namespace

static void replay_media_factory_class_init(ReplayMediaFactoryClass *klass)
{
    GstRTSPMediaFactoryClass *factory_class = GST_RTSP_MEDIA_FACTORY_CLASS(klass);
    replay_end_mark_register();
    replay_stamp_register();
    replay_segments_source_register();
    factory_class->construct = construct;
    factory_class->create_element = create_element;
}

static void replay_media_factory_init(ReplayMediaFactory *self)
{
    GstRTSPMediaFactory *factory = GST_RTSP_MEDIA_FACTORY(self);
    // Each client plays from where it seeks, at its own rate: also over
    // multicast, each session its own group (its media's, from the pool
    // replay_media_factory_new is given).
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_media_factory_set_media_gtype(factory, REPLAY_TYPE_MEDIA);
    gst_rtsp_media_factory_set_protocols(factory,
                                         static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_UDP |
                                                                        GST_RTSP_LOWER_TRANS_UDP_MCAST |
                                                                        GST_RTSP_LOWER_TRANS_TCP));
    gst_rtsp_onvif_media_factory_set_replay_support(GST_RTSP_ONVIF_MEDIA_FACTORY(self), TRUE);
    gst_rtsp_media_factory_add_role(factory, REPLAY_ROLE, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
}

ReplayMediaFactory *replay_media_factory_new(GstRTSPAddressPool *multicast_pool)
{
    ReplayMediaFactory *factory = REPLAY_MEDIA_FACTORY(g_object_new(REPLAY_TYPE_MEDIA_FACTORY, nullptr));
    gst_rtsp_media_factory_set_address_pool(GST_RTSP_MEDIA_FACTORY(factory), multicast_pool);
    return factory;
}
