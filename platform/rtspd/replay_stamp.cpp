#include "replay_stamp.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <cstring>

#include "rtp_filter_element.h"

struct _ReplayStamp
{
    GstElement parent;
    GstPad *sink;
    GstPad *src;
    guint64 ntp_offset_property; // under the object lock
    gint cseq; // atomic: set by the client's thread as a PLAY is answered
    gint discont_pending; // atomic: set by a start and by a flush
    gboolean use_reference_timestamps; // set before the element starts
    // The streaming thread's own:
    GstClockTime ntp_offset;
    GstSegment segment;
};

G_DEFINE_TYPE(ReplayStamp, replay_stamp, GST_TYPE_ELEMENT)

namespace {

enum
{
    PROP_0,
    PROP_NTP_OFFSET,
    PROP_CSEQ,
    PROP_USE_REFERENCE_TIMESTAMPS,
};

constexpr guint16 onvif_extension = 0xABAC;
// The extension's 12 bytes: NTP time (8), flags (C E D T, then zeros), the
// CSeq's low byte, two bytes of zeros.
constexpr guint16 extension_words = 3;
constexpr gsize extension_data_bytes = extension_words * 4;
constexpr gsize extension_bytes = 4 + extension_data_bytes;
constexpr guint8 clean_point_bit = 0x80;
constexpr guint8 discontinuity_bit = 0x20;
constexpr guint8 extension_header_bit = 0x10;
constexpr gsize rtp_fixed_header = 12;
// Seconds from the NTP epoch (1900) to the Unix epoch (1970).
constexpr guint64 ntp_unix_offset_s = G_GUINT64_CONSTANT(2208988800);

// Without an ntp-offset the recording time is the server's clock: the
// running time mapped onto the wall clock when the first packet came.
bool settle_ntp_offset(ReplayStamp *self)
{
    if (GST_CLOCK_TIME_IS_VALID(self->ntp_offset))
        return true;
    g_autoptr(GstClock) clock = gst_element_get_clock(GST_ELEMENT(self));
    if (clock == nullptr)
        return false;
    const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(GST_ELEMENT(self));
    const guint64 now = static_cast<guint64>(g_get_real_time()) * GST_USECOND + ntp_unix_offset_s * GST_SECOND;
    self->ntp_offset = now - running;
    return true;
}

// The packet's recording time as NTP time (ns since 1900): its stream time
// from the ntp-offset, or the UTC time of recording it carries as a
// reference timestamp (a recording of many segments, where gaps make any
// one offset wrong). NONE for a packet without a time; false when its time
// lies outside the segment, which has no recording time.
bool recording_time(ReplayStamp *self, GstBuffer *buffer, GstClockTime *ntp_time)
{
    *ntp_time = GST_CLOCK_TIME_NONE;
    if (self->use_reference_timestamps)
    {
        if (const GstReferenceTimestampMeta *meta = gst_buffer_get_reference_timestamp_meta(buffer, replay_stamp_reference_caps()))
            *ntp_time = meta->timestamp + ntp_unix_offset_s * GST_SECOND;
        return true;
    }
    const GstClockTime position = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(position))
        return true;
    const GstClockTime stream_time = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, position);
    if (!GST_CLOCK_TIME_IS_VALID(stream_time))
        return false;
    *ntp_time = stream_time + self->ntp_offset;
    return true;
}

// The extension's data for this packet; false when it has no recording time.
bool extension_data(ReplayStamp *self, GstBuffer *buffer, guint8 data[extension_data_bytes])
{
    memset(data, 0, extension_data_bytes);
    GstClockTime ntp_time;
    if (!recording_time(self, buffer, &ntp_time))
        return false;
    // A packet without a time carries the extension empty.
    if (!GST_CLOCK_TIME_IS_VALID(ntp_time))
        return true;
    GST_WRITE_UINT64_BE(data, gst_util_uint64_scale(ntp_time, G_GUINT64_CONSTANT(1) << 32, GST_SECOND));
    guint8 flags = 0;
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
        flags |= clean_point_bit;
    if (g_atomic_int_compare_and_exchange(&self->discont_pending, 1, 0) ||
        GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT))
        flags |= discontinuity_bit;
    data[8] = flags;
    data[9] = static_cast<guint8>(g_atomic_int_get(&self->cseq));
    return true;
}

// A packet that has an extension already gets it replaced the library's way.
bool replace_extension(GstBuffer *buffer, const guint8 data[extension_data_bytes])
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp))
        return false;
    gpointer written = nullptr;
    const bool done = gst_rtp_buffer_set_extension_data(&rtp, onvif_extension, extension_words) &&
                      gst_rtp_buffer_get_extension_data(&rtp, nullptr, &written, nullptr);
    if (done)
        memcpy(written, data, extension_data_bytes);
    gst_rtp_buffer_unmap(&rtp);
    return done;
}

// The packet's first memory (which holds the whole RTP header) is replaced
// by one with the extension after the header; the other memories stay.
bool stamp(ReplayStamp *self, GstBuffer *buffer)
{
    guint8 data[extension_data_bytes];
    if (gst_buffer_n_memory(buffer) == 0 || !extension_data(self, buffer, data))
        return false;
    GstMemory *head = gst_buffer_peek_memory(buffer, 0);
    GstMapInfo in;
    if (!gst_memory_map(head, &in, GST_MAP_READ))
        return false;
    const gsize header = rtp_fixed_header + 4 * (in.size > 0 ? (in.data[0] & 0x0F) : 0);
    if (in.size < header || in.data[0] >> 6 != 2)
    {
        gst_memory_unmap(head, &in);
        return false;
    }
    if (in.data[0] & extension_header_bit)
    {
        gst_memory_unmap(head, &in);
        return replace_extension(buffer, data);
    }
    GstMemory *fresh = gst_allocator_alloc(nullptr, in.size + extension_bytes, nullptr);
    GstMapInfo out;
    if (fresh == nullptr || !gst_memory_map(fresh, &out, GST_MAP_WRITE))
    {
        gst_memory_unmap(head, &in);
        if (fresh != nullptr)
            gst_memory_unref(fresh);
        return false;
    }
    memcpy(out.data, in.data, header);
    out.data[0] |= extension_header_bit;
    GST_WRITE_UINT16_BE(out.data + header, onvif_extension);
    GST_WRITE_UINT16_BE(out.data + header + 2, extension_words);
    memcpy(out.data + header + 4, data, extension_data_bytes);
    memcpy(out.data + header + extension_bytes, in.data + header, in.size - header);
    gst_memory_unmap(fresh, &out);
    gst_memory_unmap(head, &in);
    gst_buffer_replace_memory(buffer, 0, fresh);
    return true;
}

bool ready_to_stamp(ReplayStamp *self)
{
    if (self->segment.format != GST_FORMAT_TIME)
    {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("no time segment before the first packet"), (nullptr));
        return false;
    }
    if (!self->use_reference_timestamps && !settle_ntp_offset(self))
    {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("no ntp-offset and no clock to take one from"), (nullptr));
        return false;
    }
    return true;
}

// Posts the error when the packet cannot be stamped.
bool stamp_or_report(ReplayStamp *self, GstBuffer *buffer)
{
    if (stamp(self, buffer))
        return true;
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot write the replay extension"), (nullptr));
    return false;
}

GstFlowReturn chain(GstPad *, GstObject *parent, GstBuffer *buffer)
{
    ReplayStamp *self = REPLAY_STAMP(parent);
    buffer = gst_buffer_make_writable(buffer);
    if (ready_to_stamp(self) && stamp_or_report(self, buffer))
        return gst_pad_push(self->src, buffer);
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
}

struct list_stamping
{
    ReplayStamp *self;
    bool stamped;
};

gboolean stamp_in_list(GstBuffer **buffer, guint, gpointer context)
{
    auto *stamping = static_cast<list_stamping *>(context);
    *buffer = gst_buffer_make_writable(*buffer);
    stamping->stamped = stamp_or_report(stamping->self, *buffer);
    return stamping->stamped;
}

// The payloader's lists (the packets of an access unit) are stamped in
// place: the default would hand each packet over shared, to be copied.
GstFlowReturn chain_list(GstPad *, GstObject *parent, GstBufferList *list)
{
    ReplayStamp *self = REPLAY_STAMP(parent);
    list = gst_buffer_list_make_writable(list);
    list_stamping stamping{self, ready_to_stamp(self)};
    if (stamping.stamped)
        gst_buffer_list_foreach(list, stamp_in_list, &stamping);
    if (stamping.stamped)
        return gst_pad_push_list(self->src, list);
    gst_buffer_list_unref(list);
    return GST_FLOW_ERROR;
}

gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    ReplayStamp *self = REPLAY_STAMP(parent);
    switch (GST_EVENT_TYPE(event))
    {
    case GST_EVENT_SEGMENT:
        gst_event_copy_segment(event, &self->segment);
        break;
    case GST_EVENT_FLUSH_STOP:
        gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
        g_atomic_int_set(&self->discont_pending, 1);
        break;
    default:
        break;
    }
    return gst_pad_event_default(pad, parent, event);
}

GstStateChangeReturn change_state(GstElement *element, GstStateChange transition)
{
    ReplayStamp *self = REPLAY_STAMP(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
    {
        GST_OBJECT_LOCK(self);
        self->ntp_offset = self->ntp_offset_property;
        GST_OBJECT_UNLOCK(self);
        gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
        g_atomic_int_set(&self->discont_pending, 1);
    }
    return GST_ELEMENT_CLASS(replay_stamp_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *spec)
{
    ReplayStamp *self = REPLAY_STAMP(object);
    switch (id)
    {
    case PROP_NTP_OFFSET:
        GST_OBJECT_LOCK(self);
        self->ntp_offset_property = g_value_get_uint64(value);
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_CSEQ:
        g_atomic_int_set(&self->cseq, static_cast<gint>(g_value_get_uint(value)));
        break;
    case PROP_USE_REFERENCE_TIMESTAMPS:
        self->use_reference_timestamps = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *spec)
{
    ReplayStamp *self = REPLAY_STAMP(object);
    switch (id)
    {
    case PROP_NTP_OFFSET:
        GST_OBJECT_LOCK(self);
        g_value_set_uint64(value, self->ntp_offset_property);
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_CSEQ:
        g_value_set_uint(value, static_cast<guint>(g_atomic_int_get(&self->cseq)));
        break;
    case PROP_USE_REFERENCE_TIMESTAMPS:
        g_value_set_boolean(value, self->use_reference_timestamps);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
}

} // namespace

static void replay_stamp_class_init(ReplayStampClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    g_object_class_install_property(
        object_class, PROP_NTP_OFFSET,
        g_param_spec_uint64("ntp-offset", "NTP offset",
                            "NTP time (ns since 1900) of stream time 0; none: the server's clock", 0, G_MAXUINT64,
                            GST_CLOCK_TIME_NONE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(object_class, PROP_CSEQ,
                                    g_param_spec_uint("cseq", "CSeq", "The CSeq of the PLAY being answered", 0,
                                                      G_MAXUINT32, 0,
                                                      static_cast<GParamFlags>(G_PARAM_READWRITE |
                                                                               G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object_class, PROP_USE_REFERENCE_TIMESTAMPS,
        g_param_spec_boolean("use-reference-timestamps", "Use reference timestamps",
                             "Take each packet's recording time from its timestamp/x-unix reference timestamp",
                             FALSE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_READY)));
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    element_class->change_state = change_state;
    rtp_filter_element_class_init(element_class, "ONVIF replay stamp",
                                  "Writes the ONVIF replay extension into each RTP packet");
}

static void replay_stamp_init(ReplayStamp *self)
{
    self->ntp_offset_property = GST_CLOCK_TIME_NONE;
    self->ntp_offset = GST_CLOCK_TIME_NONE;
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
    rtp_filter_element_add_pads(GST_ELEMENT(self), chain, chain_list, sink_event, &self->sink, &self->src);
}

GstCaps *replay_stamp_reference_caps(void)
{
    static GstCaps *const caps = gst_caps_new_empty_simple("timestamp/x-unix");
    return caps;
}

void replay_stamp_register(void)
{
    static gsize registered = 0;
    rtp_filter_element_register(&registered, REPLAY_STAMP_NAME, REPLAY_TYPE_STAMP);
}
