#include "replay_end_mark.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <mutex>

struct _ReplayEndMark
{
    GstElement parent;
    GstPad *sink;
    GstPad *src;
    std::mutex *lock; // guards held: flushes come from another thread
    GstBufferList *held; // the packets of the access unit not yet sent
    guint32 held_timestamp;
    gint cseq; // guarded by lock: the latest PLAY's CSeq byte, or no_cseq before any
    GstBufferList *sending; // guarded by lock: a reference to the list being pushed, if one is
    GstSegment segment; // the streaming thread's own
};

G_DEFINE_TYPE(ReplayEndMark, replay_end_mark, GST_TYPE_ELEMENT)

namespace {

// The ONVIF extension's profile, and the E and T bits of its flags byte.
constexpr guint16 onvif_extension = 0xABAC;
constexpr guint8 end_bit = 0x40;
constexpr guint8 terminal_bit = 0x10;
// The flags byte follows the 8 bytes of the NTP time, the CSeq byte the flags.
constexpr guint flags_offset = 8;
constexpr guint cseq_offset = 9;
constexpr gint no_cseq = -1;
constexpr gsize rtp_header_size = 12;

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rtp"));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rtp"));

GstBufferList *take_held(ReplayEndMark *self)
{
    std::lock_guard<std::mutex> guard(*self->lock);
    GstBufferList *held = self->held;
    self->held = nullptr;
    return held;
}

// Every list goes out through here: one that a paused pipeline's sink holds
// in its preroll stays in this push until the media plays again.
GstFlowReturn send(ReplayEndMark *self, GstBufferList *list)
{
    {
        std::lock_guard<std::mutex> guard(*self->lock);
        self->sending = gst_buffer_list_ref(list);
    }
    const GstFlowReturn flow = gst_pad_push_list(self->src, list);
    std::lock_guard<std::mutex> guard(*self->lock);
    gst_buffer_list_unref(self->sending);
    self->sending = nullptr;
    return flow;
}

GstFlowReturn push_held(ReplayEndMark *self)
{
    GstBufferList *held = take_held(self);
    return held != nullptr ? send(self, held) : GST_FLOW_OK;
}

// The packet's ONVIF extension, or NULL when it carries none.
guint8 *onvif_extension_of(GstRTPBuffer *rtp)
{
    guint16 profile = 0;
    gpointer data = nullptr;
    guint words = 0;
    if (!gst_rtp_buffer_get_extension_data(rtp, &profile, &data, &words) || profile != onvif_extension ||
        words * 4 <= cseq_offset)
        return nullptr;
    return static_cast<guint8 *>(data);
}

// Sets added_flags in the extension's flags byte and, unless no_cseq, its CSeq byte.
void rewrite_extension(GstBuffer **buffer, guint8 added_flags, gint cseq)
{
    *buffer = gst_buffer_make_writable(*buffer);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(*buffer, GST_MAP_READWRITE, &rtp))
        return;
    if (guint8 *extension = onvif_extension_of(&rtp))
    {
        extension[flags_offset] |= added_flags;
        if (cseq != no_cseq)
            extension[cseq_offset] = static_cast<guint8>(cseq);
    }
    gst_rtp_buffer_unmap(&rtp);
}

gboolean mark_end(GstBuffer **buffer, guint, gpointer)
{
    rewrite_extension(buffer, end_bit | terminal_bit, no_cseq);
    return TRUE;
}

gboolean give_cseq(GstBuffer **buffer, guint, gpointer cseq)
{
    rewrite_extension(buffer, 0, GPOINTER_TO_INT(cseq));
    return TRUE;
}

// Writes the CSeq byte of a packet's extension where the packet lies: in a
// sink's preroll, which nothing reads until the media plays again. Its
// header and extension are its own (the payloader and rtponviftimestamp
// made them); memory shared with another buffer is left as it is.
gboolean give_cseq_in_place(GstBuffer **buffer, guint, gpointer cseq)
{
    guint8 header[rtp_header_size];
    if (gst_buffer_extract(*buffer, 0, header, sizeof header) != sizeof header || header[0] >> 6 != 2 ||
        !(header[0] & 0x10))
        return TRUE;
    const gsize extension = rtp_header_size + 4 * (header[0] & 0x0F);
    guint8 extension_header[4];
    if (gst_buffer_extract(*buffer, extension, extension_header, sizeof extension_header) != sizeof extension_header ||
        GST_READ_UINT16_BE(extension_header) != onvif_extension ||
        GST_READ_UINT16_BE(extension_header + 2) * 4u <= cseq_offset)
        return TRUE;
    guint index = 0, length = 0;
    gsize skip = 0;
    if (!gst_buffer_find_memory(*buffer, extension + sizeof extension_header + cseq_offset, 1, &index, &length,
                                &skip))
        return TRUE;
    GstMemory *memory = gst_buffer_peek_memory(*buffer, index);
    GstMapInfo map;
    if (!gst_memory_map(memory, &map, GST_MAP_WRITE))
        return TRUE;
    map.data[skip] = static_cast<guint8>(GPOINTER_TO_INT(cseq));
    gst_memory_unmap(memory, &map);
    return TRUE;
}

GstFlowReturn chain(GstPad *, GstObject *parent, GstBuffer *buffer)
{
    ReplayEndMark *self = REPLAY_END_MARK(parent);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
    {
        // Not RTP: passed on in order, as it came.
        const GstFlowReturn flow = push_held(self);
        if (flow == GST_FLOW_OK)
            return gst_pad_push(self->src, buffer);
        gst_buffer_unref(buffer);
        return flow;
    }
    const guint32 timestamp = gst_rtp_buffer_get_timestamp(&rtp);
    const guint8 *extension = onvif_extension_of(&rtp);
    const gint stamped_cseq = extension != nullptr ? extension[cseq_offset] : no_cseq;
    gst_rtp_buffer_unmap(&rtp);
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
        // Stamped before the PLAY given last, on its way here meanwhile.
        if (stamped_cseq != no_cseq && self->cseq != no_cseq && stamped_cseq != self->cseq)
            rewrite_extension(&buffer, 0, self->cseq);
        gst_buffer_list_add(self->held, buffer);
    }
    return finished != nullptr ? send(self, finished) : GST_FLOW_OK;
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
            send(self, last);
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
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "ONVIF replay end marker", "Filter/Network/RTP",
                                          "Sets E and T in the last access unit's packets", "rtspd");
}

static void replay_end_mark_init(ReplayEndMark *self)
{
    self->lock = new std::mutex();
    self->cseq = no_cseq;
    self->sending = nullptr;
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
    self->sink = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sink, chain);
    gst_pad_set_event_function(self->sink, sink_event);
    GST_PAD_SET_PROXY_CAPS(self->sink);
    GST_PAD_SET_PROXY_ALLOCATION(self->sink);
    gst_element_add_pad(GST_ELEMENT(self), self->sink);
    self->src = gst_pad_new_from_static_template(&src_template, "src");
    GST_PAD_SET_PROXY_CAPS(self->src);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
}

void replay_end_mark_set_cseq(ReplayEndMark *self, guint cseq, gboolean prerolled)
{
    std::lock_guard<std::mutex> guard(*self->lock);
    self->cseq = static_cast<guint8>(cseq);
    if (self->held != nullptr)
    {
        self->held = gst_buffer_list_make_writable(self->held);
        gst_buffer_list_foreach(self->held, give_cseq, GINT_TO_POINTER(self->cseq));
    }
    if (prerolled && self->sending != nullptr)
        gst_buffer_list_foreach(self->sending, give_cseq_in_place, GINT_TO_POINTER(self->cseq));
}

void replay_end_mark_register(void)
{
    static gsize registered = 0;
    if (g_once_init_enter(&registered))
    {
        gst_element_register(nullptr, REPLAY_END_MARK_NAME, GST_RANK_NONE, REPLAY_TYPE_END_MARK);
        g_once_init_leave(&registered, 1);
    }
}
