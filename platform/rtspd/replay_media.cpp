#include "replay_media.h"

#include <gst/rtsp-server/rtsp-context.h>

#include "limited_log.h"
#include "recordings.h"
#include "replay_clock_range.h"
#include "replay_request.h"

struct _ReplayMedia
{
    GstRTSPOnvifMedia parent;
};

G_DEFINE_TYPE(ReplayMedia, replay_media, GST_TYPE_RTSP_ONVIF_MEDIA)

namespace {

// Microseconds from the NTP epoch (1900) to the Unix epoch (1970).
constexpr guint64 ntp_unix_offset_us = G_GUINT64_CONSTANT(2208988800) * G_USEC_PER_SEC;

// clock <-> npt by the recording's timeline; everything else as the library does it.
gboolean convert_range(GstRTSPMedia *media, GstRTSPTimeRange *range, GstRTSPRangeUnit unit)
{
    const bool to_npt = range->unit == GST_RTSP_RANGE_CLOCK && unit == GST_RTSP_RANGE_NPT;
    const bool to_clock = range->unit == GST_RTSP_RANGE_NPT && unit == GST_RTSP_RANGE_CLOCK;
    if (!to_npt && !to_clock)
        return GST_RTSP_MEDIA_CLASS(replay_media_parent_class)->convert_range(media, range, unit);

    const std::optional<replay_timeline> timeline = replay_media_timeline(media);
    if (!timeline)
        return FALSE;
    return to_npt ? replay_clock_range_to_npt(range, *timeline) : replay_npt_range_to_clock(range, *timeline);
}

bool described_for_onvif_replay()
{
    GstRTSPContext *context = gst_rtsp_context_get_current();
    gchar *require = nullptr;
    return context != nullptr && context->request != nullptr &&
           gst_rtsp_message_get_header(context->request, GST_RTSP_HDR_REQUIRE, &require, 0) == GST_RTSP_OK &&
           strstr(require, "onvif-replay") != nullptr;
}

// The session's ranges: the wall-clock one first. rtspsrc takes the first
// range it can parse, and its ONVIF mode, which asks for no onvif-replay,
// turns its segment back into clock ranges only when that range was a clock
// range; stock players (ffmpeg) keep the last npt range for the length. A
// client that asked for onvif-replay gets the clock range alone.
void describe_ranges(GstRTSPMedia *media, GstSDPMessage *sdp)
{
    g_autofree gchar *clock_range = gst_rtsp_media_get_range_string(media, FALSE, GST_RTSP_RANGE_CLOCK);
    if (clock_range == nullptr)
        return;
    g_autofree gchar *npt_range = nullptr;
    for (guint i = gst_sdp_message_attributes_len(sdp); i-- > 0;)
    {
        const GstSDPAttribute *attribute = gst_sdp_message_get_attribute(sdp, i);
        if (g_strcmp0(attribute->key, "range") != 0)
            continue;
        if (npt_range == nullptr && g_str_has_prefix(attribute->value, "npt="))
            npt_range = g_strdup(attribute->value);
        gst_sdp_message_remove_attribute(sdp, i);
    }
    gst_sdp_message_add_attribute(sdp, "range", clock_range);
    if (npt_range != nullptr && !described_for_onvif_replay())
        gst_sdp_message_add_attribute(sdp, "range", npt_range);
}

// The track reference maps an SDP track to the recording's track: the token
// the recording and search services give it, not the library's own name.
void reference_tracks(GstSDPMessage *sdp)
{
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); m++)
    {
        GstSDPMedia *track = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, m));
        if (g_strcmp0(gst_sdp_media_get_media(track), "video") != 0)
            continue;
        for (guint i = gst_sdp_media_attributes_len(track); i-- > 0;)
        {
            if (g_strcmp0(gst_sdp_media_get_attribute(track, i)->key, "x-onvif-track") == 0)
                gst_sdp_media_remove_attribute(track, i);
        }
        gst_sdp_media_add_attribute(track, "x-onvif-track", recordings_video_track_token);
    }
}

bool described_for_multicast()
{
    GstRTSPContext *context = gst_rtsp_context_get_current();
    return context != nullptr && context->uri != nullptr && replay_query_parse(context->uri->query).multicast;
}

// A multicast URI's tracks name their groups in c= and their ports in m=
// (RFC 4566): ONVIF does not allow the 0.0.0.0 of RFC 2326 C.1.7 there. The
// library names a group only for a media that offers multicast alone, and a
// multicast URI plays over unicast and TCP as well. The group is taken from
// the pool now and kept by the stream: a SETUP that follows on the
// connection shares this media and is given the same group. With no group
// left (or none of the connection's family), the track keeps 0.0.0.0 and a
// multicast SETUP is refused as before.
limited_log no_group_log;

void name_multicast_groups(GstRTSPMedia *media, GstSDPMessage *sdp, const GstSDPInfo *info)
{
    const GSocketFamily family = info->is_ipv6 ? G_SOCKET_FAMILY_IPV6 : G_SOCKET_FAMILY_IPV4;
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); m++)
    {
        GstSDPMedia *track = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, m));
        const gchar *control = gst_sdp_media_get_attribute_val(track, "control");
        GstRTSPStream *stream = control != nullptr ? gst_rtsp_media_find_stream(media, control) : nullptr;
        GstRTSPAddress *group = stream != nullptr ? gst_rtsp_stream_get_multicast_address(stream, family) : nullptr;
        if (group == nullptr)
        {
            limited_log_message(no_group_log, "multicast DESCRIBE: no group left to name in its SDP");
            continue;
        }
        while (gst_sdp_media_connections_len(track) > 0)
            gst_sdp_media_remove_connection(track, 0);
        gst_sdp_media_add_connection(track, "IN", info->is_ipv6 ? "IP6" : "IP4", group->address, group->ttl, 1);
        gst_sdp_media_set_port_info(track, group->port, 1);
        gst_rtsp_address_free(group);
    }
}

gboolean setup_sdp(GstRTSPMedia *media, GstSDPMessage *sdp, GstSDPInfo *info)
{
    if (!GST_RTSP_MEDIA_CLASS(replay_media_parent_class)->setup_sdp(media, sdp, info))
        return FALSE;
    describe_ranges(media, sdp);
    reference_tracks(sdp);
    if (described_for_multicast())
        name_multicast_groups(media, sdp, info);
    return TRUE;
}

} // namespace

// Unix microseconds to NTP nanoseconds; times before 1970 are raised to 0. An input of 0 gives
// 2208988800 seconds' worth of nanoseconds.
guint64 replay_ntp_time_ns(gint64 unix_us)
{
    return (static_cast<guint64>(MAX(unix_us, 0)) + ntp_unix_offset_us) * GST_USECOND;
}

constexpr const char timeline_key[] = "replay-timeline";

void replay_media_element_set_timeline(GstElement *element, const replay_timeline &timeline)
{
    g_object_set_data_full(G_OBJECT(element), timeline_key, new replay_timeline(timeline),
                           [](gpointer kept) { delete static_cast<replay_timeline *>(kept); });
}

// A file's start is the ntp-offset the factory gave the stamp: one place
// holds it. Its default (G_MAXUINT64) means "from the server's clock".
std::optional<replay_timeline> replay_media_timeline(GstRTSPMedia *media)
{
    g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
    if (const auto *timeline = static_cast<const replay_timeline *>(g_object_get_data(G_OBJECT(element), timeline_key)))
        return *timeline;
    g_autoptr(GstElement) stamp = gst_bin_get_by_name(GST_BIN(element), REPLAY_MEDIA_STAMP_NAME);
    guint64 ntp_offset = G_MAXUINT64;
    if (stamp != nullptr)
        g_object_get(stamp, "ntp-offset", &ntp_offset, nullptr);
    if (ntp_offset == G_MAXUINT64 || ntp_offset / GST_USECOND < ntp_unix_offset_us)
        return std::nullopt;
    return replay_timeline(static_cast<gint64>(ntp_offset / GST_USECOND - ntp_unix_offset_us));
}

static void replay_media_class_init(ReplayMediaClass *klass)
{
    GstRTSPMediaClass *media_class = GST_RTSP_MEDIA_CLASS(klass);
    media_class->convert_range = convert_range;
    media_class->setup_sdp = setup_sdp;
}

static void replay_media_init(ReplayMedia *)
{
}
