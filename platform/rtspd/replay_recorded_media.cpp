#include "replay_recorded_media.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "replay_media.h"
#include "replay_segments_source.h"
#include "replay_timeline.h"
#include "replay_stamp.h"

const char replay_recorded_demuxing[] =
    REPLAY_SEGMENTS_SOURCE_NAME " name=media ! h264parse name=parser config-interval=-1";

namespace {

// A frame measured to begin this little before the segment it comes from in
// the media's timeline (the list keeps milliseconds, as Matroska does) is
// that segment's first.
constexpr gint64 segment_start_slack_us = 5000;

// What the stamp's input is told by: the segment of the stream, and the
// stretch of the timeline the last frame came from; and what the end mark's
// pads are told by: the first packet after a gap, and whether it is entering.
struct stamping
{
    replay_timeline timeline;
    GstSegment segment;
    std::optional<std::size_t> stretch;
    GstClockTime last_ns = 0;
    std::atomic<int> gap_sequence{-1}; // its RTP sequence number; -1 when none is due
    bool gap_entering = false;          // the end mark's streaming thread's alone

    explicit stamping(replay_timeline recorded) : timeline(std::move(recorded))
    {
        gst_segment_init(&segment, GST_FORMAT_UNDEFINED);
    }
};

int sequence_of(GstBuffer *packet)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp))
        return -1;
    const int sequence = gst_rtp_buffer_get_seq(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return sequence;
}

// The recording time of one RTP packet as a reference timestamp, which
// the stamp writes; the first packet after a gap is a discontinuity.
void stamp_packet(stamping *state, GstBuffer *packet)
{
    GstClockTime position = GST_BUFFER_PTS_IS_VALID(packet) ? GST_BUFFER_PTS(packet) : GST_BUFFER_DTS(packet);
    guint64 stream_ns = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(position) && state->segment.format == GST_FORMAT_TIME &&
        gst_segment_to_stream_time_full(&state->segment, GST_FORMAT_TIME, position, &stream_ns) > 0)
    {
        const gint64 offset_us = static_cast<gint64>(stream_ns / GST_USECOND);
        const std::size_t stretch = state->timeline.stretch_of(offset_us, segment_start_slack_us);
        if (state->stretch && stretch != *state->stretch &&
            state->timeline.follows_gap(stretch, recorded_segments_gap_us))
        {
            GST_BUFFER_FLAG_SET(packet, GST_BUFFER_FLAG_DISCONT);
            state->gap_sequence = sequence_of(packet);
        }
        state->stretch = stretch;
        const gint64 clock_us = state->timeline.clock_of(offset_us, segment_start_slack_us);
        state->last_ns = static_cast<GstClockTime>(std::max<gint64>(clock_us, 0)) * GST_USECOND;
    }
    // A packet without a time of its own is of the frame before it.
    gst_buffer_add_reference_timestamp_meta(packet, replay_stamp_reference_caps(), state->last_ns, GST_CLOCK_TIME_NONE);
}

GstPadProbeReturn stamp_input(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    stamping *state = static_cast<std::shared_ptr<stamping> *>(data)->get();
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
    {
        GstBuffer *packet = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = packet;
        stamp_packet(state, packet);
    }
    else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
    {
        GstBufferList *packets = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        GST_PAD_PROBE_INFO_DATA(info) = packets;
        for (guint i = 0; i < gst_buffer_list_length(packets); i++)
            stamp_packet(state, gst_buffer_list_get_writable(packets, i));
    }
    else if (GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info))
    {
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
            gst_event_copy_segment(event, &state->segment);
        // After a seek the stamp marks the first packet itself.
        else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
        {
            state->stretch.reset();
            state->gap_sequence = -1;
        }
    }
    return GST_PAD_PROBE_OK;
}

// The last access unit before a gap ends a contiguous section: E in each of
// its packets (ONVIF Streaming). The end mark after the stamp holds a unit
// back until the next one begins, so the unit it lets go while the first
// packet after the gap enters is that last one.
bool gap_packet_entering(stamping *state, GstBuffer *packet)
{
    const int gap = state->gap_sequence;
    return gap >= 0 && sequence_of(packet) == gap;
}

GstPadProbeReturn end_mark_input(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    stamping *state = static_cast<std::shared_ptr<stamping> *>(data)->get();
    bool entering = false;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        entering = gap_packet_entering(state, GST_PAD_PROBE_INFO_BUFFER(info));
    else if (GstBufferList *packets = GST_PAD_PROBE_INFO_BUFFER_LIST(info))
    {
        for (guint i = 0; i < gst_buffer_list_length(packets) && !entering; i++)
            entering = gap_packet_entering(state, gst_buffer_list_get(packets, i));
    }
    state->gap_entering = entering;
    return GST_PAD_PROBE_OK;
}

gboolean set_end_bit(GstBuffer **packet, guint, gpointer)
{
    constexpr guint16 onvif_extension = 0xABAC;
    constexpr guint8 end_bit = 0x40;
    constexpr guint flags_at = 8; // after the NTP time
    *packet = gst_buffer_make_writable(*packet);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(*packet, GST_MAP_READWRITE, &rtp))
    {
        guint16 profile = 0;
        gpointer extension = nullptr;
        guint words = 0;
        if (gst_rtp_buffer_get_extension_data(&rtp, &profile, &extension, &words) && profile == onvif_extension &&
            words * 4 > flags_at)
            static_cast<guint8 *>(extension)[flags_at] |= end_bit;
        gst_rtp_buffer_unmap(&rtp);
    }
    return TRUE;
}

GstPadProbeReturn end_mark_output(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    stamping *state = static_cast<std::shared_ptr<stamping> *>(data)->get();
    if (!state->gap_entering)
        return GST_PAD_PROBE_OK;
    state->gap_entering = false;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
    {
        GstBufferList *packets = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        GST_PAD_PROBE_INFO_DATA(info) = packets;
        gst_buffer_list_foreach(packets, set_end_bit, nullptr);
    }
    else
    {
        GstBuffer *packet = GST_PAD_PROBE_INFO_BUFFER(info);
        set_end_bit(&packet, 0, nullptr);
        GST_PAD_PROBE_INFO_DATA(info) = packet;
    }
    return GST_PAD_PROBE_OK;
}

void add_probe(GstPad *pad, GstPadProbeType type, GstPadProbeCallback callback,
               const std::shared_ptr<stamping> &state)
{
    gst_pad_add_probe(pad, type, callback, new std::shared_ptr<stamping>(state),
                      [](gpointer kept) { delete static_cast<std::shared_ptr<stamping> *>(kept); });
}

} // namespace

void replay_recorded_media_prepare(GstElement *element, const replay_recording &target)
{
    g_autoptr(GstElement) source = gst_bin_get_by_name(GST_BIN(element), "media");
    replay_segments_source_set_recording(REPLAY_SEGMENTS_SOURCE(source), target);

    const replay_timeline timeline = replay_segments_timeline(target.segments);
    replay_media_element_set_timeline(element, timeline);
    g_autoptr(GstElement) stamp = gst_bin_get_by_name(GST_BIN(element), REPLAY_MEDIA_STAMP_NAME);
    g_object_set(stamp, "use-reference-timestamps", TRUE, nullptr);
    const auto state = std::make_shared<stamping>(timeline);
    constexpr auto data = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    g_autoptr(GstPad) input = gst_element_get_static_pad(stamp, "sink");
    add_probe(input,
              static_cast<GstPadProbeType>(data | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
              stamp_input, state);
    // The end mark is what the stamp feeds.
    g_autoptr(GstPad) stamped = gst_element_get_static_pad(stamp, "src");
    g_autoptr(GstPad) end_input = gst_pad_get_peer(stamped);
    g_autoptr(GstElement) end_mark = end_input != nullptr ? gst_pad_get_parent_element(end_input) : nullptr;
    g_autoptr(GstPad) end_output = end_mark != nullptr ? gst_element_get_static_pad(end_mark, "src") : nullptr;
    if (end_output != nullptr)
    {
        add_probe(end_input, data, end_mark_input, state);
        add_probe(end_output, data, end_mark_output, state);
    }
}
