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

// Where a packet's CSeq byte lies, read from its bytes without mapping the
// whole packet (the stamp puts header and extension in a memory of their
// own); false when it carries no ONVIF extension.
bool cseq_offset_of(GstBuffer *buffer, gsize *offset)
{
    guint8 header[rtp_header_size];
    if (gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header || header[0] >> 6 != 2 ||
        !(header[0] & 0x10))
        return false;
    const gsize extension = rtp_header_size + 4 * (header[0] & 0x0F);
    guint8 extension_header[4];
    if (gst_buffer_extract(buffer, extension, extension_header, sizeof extension_header) != sizeof extension_header ||
        GST_READ_UINT16_BE(extension_header) != onvif_extension ||
        GST_READ_UINT16_BE(extension_header + 2) * 4u <= cseq_offset)
        return false;
    *offset = extension + sizeof extension_header + cseq_offset;
    return true;
}

// The CSeq byte the packet was stamped with, or no_cseq.
gint stamped_cseq_of(GstBuffer *buffer)
{
    gsize offset = 0;
    guint8 cseq = 0;
    if (!cseq_offset_of(buffer, &offset) || gst_buffer_extract(buffer, offset, &cseq, 1) != 1)
        return no_cseq;
    return cseq;
}

// Writes the CSeq byte of a packet's extension where the packet lies: in a
// sink's preroll, which nothing reads until the media plays again. Its
// header and extension are its own (the payloader and the stamp made them);
// memory shared with another buffer is left as it is.
gboolean give_cseq_in_place(GstBuffer **buffer, guint, gpointer cseq)
{
    gsize offset = 0;
    if (!cseq_offset_of(*buffer, &offset))
        return TRUE;
    guint index = 0, length = 0;
    gsize skip = 0;
    if (!gst_buffer_find_memory(*buffer, offset, 1, &index, &length, &skip))
        return TRUE;
    GstMemory *memory = gst_buffer_peek_memory(*buffer, index);
    GstMapInfo map;
    if (!gst_memory_map(memory, &map, GST_MAP_WRITE))
        return TRUE;
    map.data[skip] = static_cast<guint8>(GPOINTER_TO_INT(cseq));
    gst_memory_unmap(memory, &map);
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
    const gint stamped_cseq = stamped_cseq_of(buffer);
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
    rtp_filter_element_class_init(element_class, "ONVIF replay end marker",
                                  "Sets E and T in the last access unit's packets");
}

static void replay_end_mark_init(ReplayEndMark *self)
{
    self->lock = new std::mutex();
    self->cseq = no_cseq;
    self->sending = nullptr;
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
    rtp_filter_element_add_pads(GST_ELEMENT(self), chain, chain_list, sink_event, &self->sink, &self->src);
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
    rtp_filter_element_register(&registered, REPLAY_END_MARK_NAME, REPLAY_TYPE_END_MARK);
}
