#include "replay_end_mark.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <mutex>

#include "rtp_filter_element.h"

struct _ReplayEndMark
{
    GstElement parent;
    GstPad *sink;
    GstPad *src;
    std::mutex *lock; // guards held: flushes come from another thread
    GstBufferList *held; // the packets of the access unit not yet sent
    guint64 held_timestamp; // its access unit (access_unit_of)
    GstSegment segment; // the streaming thread's own
};

G_DEFINE_TYPE(ReplayEndMark, replay_end_mark, GST_TYPE_ELEMENT)

namespace {

// The ONVIF extension's profile, and the E and T bits of its flags byte.
constexpr guint16 onvif_extension = 0xABAC;
constexpr guint8 end_bit = 0x40;
constexpr guint8 terminal_bit = 0x10;
// The flags byte follows the 8 bytes of the NTP time.
constexpr guint flags_offset = 8;

GstBufferList *take_held(ReplayEndMark *self)
{
    std::lock_guard<std::mutex> guard(*self->lock);
    GstBufferList *held = self->held;
    self->held = nullptr;
    return held;
}

GstFlowReturn push_held(ReplayEndMark *self)
{
    GstBufferList *held = take_held(self);
    return held != nullptr ? gst_pad_push_list(self->src, held) : GST_FLOW_OK;
}

gboolean mark_end(GstBuffer **buffer, guint, gpointer)
{
    *buffer = gst_buffer_make_writable(*buffer);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(*buffer, GST_MAP_READWRITE, &rtp))
        return TRUE;
    guint16 profile = 0;
    gpointer data = nullptr;
    guint words = 0;
    if (gst_rtp_buffer_get_extension_data(&rtp, &profile, &data, &words) && profile == onvif_extension &&
        words * 4 > flags_offset)
        static_cast<guint8 *>(data)[flags_offset] |= end_bit | terminal_bit;
    gst_rtp_buffer_unmap(&rtp);
    return TRUE;
}

// The access unit a packet belongs to: the payloader gives every packet of
// a frame the frame's time, which spares mapping each packet for its RTP
// timestamp; a packet without a time is told by that timestamp.
bool access_unit_of(GstBuffer *buffer, guint64 *unit)
{
    if (GST_BUFFER_PTS_IS_VALID(buffer))
    {
        *unit = GST_BUFFER_PTS(buffer);
        return true;
    }
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return false;
    *unit = gst_rtp_buffer_get_timestamp(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return true;
}

GstFlowReturn chain(GstPad *, GstObject *parent, GstBuffer *buffer)
{
    ReplayEndMark *self = REPLAY_END_MARK(parent);
    guint64 timestamp = 0;
    if (!access_unit_of(buffer, &timestamp))
    {
        // Not RTP: passed on in order, as it came.
        const GstFlowReturn flow = push_held(self);
        if (flow == GST_FLOW_OK)
            return gst_pad_push(self->src, buffer);
        gst_buffer_unref(buffer);
        return flow;
    }
    // The sinks drop what lies past the segment's end (a closed range's
    // stop): the last access unit is the last one inside it.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (self->segment.format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(pts) &&
        !gst_segment_clip(&self->segment, GST_FORMAT_TIME, pts, pts, nullptr, nullptr))
    {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }

    GstBufferList *finished = nullptr;
    {
        std::lock_guard<std::mutex> guard(*self->lock);
        if (self->held != nullptr && self->held_timestamp != timestamp)
        {
            finished = self->held;
            self->held = nullptr;
        }
        if (self->held == nullptr)
        {
            self->held = gst_buffer_list_new();
            self->held_timestamp = timestamp;
        }
        gst_buffer_list_add(self->held, buffer);
    }
    return finished != nullptr ? gst_pad_push_list(self->src, finished) : GST_FLOW_OK;
}

// A list's packets are taken out of it before they are held: a packet in
// two lists at once costs the library a lock and an allocation each time.
GstFlowReturn chain_list(GstPad *pad, GstObject *parent, GstBufferList *list)
{
    list = gst_buffer_list_make_writable(list);
    GstFlowReturn flow = GST_FLOW_OK;
    while (flow == GST_FLOW_OK && gst_buffer_list_length(list) > 0)
    {
        GstBuffer *packet = gst_buffer_ref(gst_buffer_list_get(list, 0));
        gst_buffer_list_remove(list, 0, 1);
        flow = chain(pad, parent, packet);
    }
    gst_buffer_list_unref(list);
    return flow;
}

gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    ReplayEndMark *self = REPLAY_END_MARK(parent);
    switch (GST_EVENT_TYPE(event))
    {
    case GST_EVENT_FLUSH_START:
        if (GstBufferList *dropped = take_held(self))
            gst_buffer_list_unref(dropped);
        break;
    case GST_EVENT_EOS:
        if (GstBufferList *last = take_held(self))
        {
            gst_buffer_list_foreach(last, mark_end, nullptr);
            gst_pad_push_list(self->src, last);
        }
        break;
    case GST_EVENT_SEGMENT:
        push_held(self);
        gst_event_copy_segment(event, &self->segment);
        break;
    case GST_EVENT_TAG:
        // Tags come between the last packet and the end of the stream; they
        // say nothing of the held packets, which wait for what comes next.
        break;
    default:
        // Held packets go before what follows them (new caps, a new segment).
        if (GST_EVENT_IS_SERIALIZED(event))
            push_held(self);
        break;
    }
    return gst_pad_event_default(pad, parent, event);
}

GstStateChangeReturn change_state(GstElement *element, GstStateChange transition)
{
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(replay_end_mark_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
    {
        if (GstBufferList *dropped = take_held(REPLAY_END_MARK(element)))
            gst_buffer_list_unref(dropped);
    }
    return result;
}

void finalize(GObject *object)
{
    ReplayEndMark *self = REPLAY_END_MARK(object);
    if (self->held != nullptr)
        gst_buffer_list_unref(self->held);
    delete self->lock;
    G_OBJECT_CLASS(replay_end_mark_parent_class)->finalize(object);
}

} // namespace

static void replay_end_mark_class_init(ReplayEndMarkClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    element_class->change_state = change_state;
    rtp_filter_element_class_init(element_class, "ONVIF replay end marker",
                                  "Sets E and T in the last access unit's packets");
}

static void replay_end_mark_init(ReplayEndMark *self)
{
    self->lock = new std::mutex();
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
    rtp_filter_element_add_pads(GST_ELEMENT(self), chain, chain_list, sink_event, &self->sink, &self->src);
}

void replay_end_mark_register(void)
{
    static gsize registered = 0;
    rtp_filter_element_register(&registered, REPLAY_END_MARK_NAME, REPLAY_TYPE_END_MARK);
}
