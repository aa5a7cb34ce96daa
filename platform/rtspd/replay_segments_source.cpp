#include "replay_segments_source.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The segment playing: filesrc ! matroskademux, in a bin of its own.
struct segment_chain
{
    GstElement *bin = nullptr;
    GstElement *demuxer = nullptr;
    int fd = -1;
    std::size_t index = 0;
    // The demuxer's segment, by which its frames' times are offsets into the
    // file; the streaming thread's alone.
    GstSegment file_segment;
    // Until the demuxer's segment of this seek comes, what it sends is from
    // before the seek and dropped.
    guint32 awaited_seqnum = GST_SEQNUM_INVALID;
    // Whether it follows the one before without a break in the stream: its
    // demuxer's discontinuity at the start is none of the stream's (a gap
    // between segments is the stamp's to mark).
    bool follows = false;
};

struct source_state
{
    recording found;
    std::vector<recorded_segment> segments;
    std::vector<GstClockTime> offsets_ns; // where each segment begins in the stream
    GstClockTime duration_ns = 0;

    GMutex switching; // held while the chain is replaced: by a seek, an end, a state change
    std::unique_ptr<segment_chain> chain;
    bool running = false;
    guint generation = 0; // counts chains, so that a late end of a dropped one is ignored
    guint32 seek_seqnum = GST_SEQNUM_INVALID;

    // The output's: set while no chain streams, then the streaming thread's.
    bool stream_started = false;
    bool segment_due = true;
    bool stopped = false; // the seek's stop reached: no segment follows
    GstSegment output;

    source_state() { g_mutex_init(&switching); }
    ~source_state() { g_mutex_clear(&switching); }
};

} // namespace

struct _ReplaySegmentsSource
{
    GstBin parent;
    GstPad *src;
    GstPad *input; // no element's: the current demuxer's output is linked to it
    source_state *state;
};

G_DEFINE_TYPE(ReplaySegmentsSource, replay_segments_source, GST_TYPE_BIN)

namespace {

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

ReplaySegmentsSource *source_of_input(GstPad *input)
{
    return static_cast<ReplaySegmentsSource *>(GST_PAD_ELEMENT_PRIVATE(input));
}

void reset_output(source_state *state, gdouble rate, GstClockTime stop)
{
    gst_segment_init(&state->output, GST_FORMAT_TIME);
    state->output.rate = rate;
    state->output.stop = stop;
    state->output.duration = state->duration_ns;
    state->segment_due = true;
    state->stopped = false;
}

void link_demuxer_pad(GstElement *, GstPad *pad, gpointer data)
{
    auto *self = static_cast<ReplaySegmentsSource *>(data);
    // The first stream alone: a recording holds one video track.
    if (!gst_pad_is_linked(self->input))
        gst_pad_link(pad, self->input);
}

void drop_chain(ReplaySegmentsSource *self)
{
    source_state *state = self->state;
    if (!state->chain)
        return;
    gst_element_set_state(state->chain->bin, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(self), state->chain->bin);
    close(state->chain->fd);
    state->chain.reset();
    g_autoptr(GstPad) peer = gst_pad_get_peer(self->input);
    if (peer != nullptr)
        gst_pad_unlink(peer, self->input);
    // Clears what the dropped demuxer left on it: its end, its events.
    gst_pad_set_active(self->input, FALSE);
    gst_pad_set_active(self->input, TRUE);
}

// Adds the chain of segment index to the bin, in the NULL state; FALSE with
// the bin told of the error when the segment cannot be opened.
gboolean add_chain(ReplaySegmentsSource *self, std::size_t index)
{
    source_state *state = self->state;
    g_autoptr(GError) error = nullptr;
    const int fd = recorded_media_segment_open(state->found, state->segments[index], &error);
    if (fd < 0)
    {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error->message), (nullptr));
        return FALSE;
    }
    auto chain = std::make_unique<segment_chain>();
    chain->fd = fd;
    chain->index = index;
    gst_segment_init(&chain->file_segment, GST_FORMAT_TIME);
    chain->bin = gst_bin_new(nullptr);
    GstElement *file = gst_element_factory_make("filesrc", nullptr);
    chain->demuxer = gst_element_factory_make("matroskademux", nullptr);
    // The descriptor's own magic link: the file checked is the file read.
    const std::string location = "/proc/self/fd/" + std::to_string(fd);
    g_object_set(file, "location", location.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(chain->bin), file, chain->demuxer, nullptr);
    gst_element_link(file, chain->demuxer);
    g_signal_connect(chain->demuxer, "pad-added", G_CALLBACK(link_demuxer_pad), self);
    gst_bin_add(GST_BIN(self), chain->bin);
    state->generation++;
    state->chain = std::move(chain);
    return TRUE;
}

// After a segment's end, from a thread of the element's own: the next one plays.
void play_next(GstElement *element, gpointer data)
{
    auto *self = REPLAY_SEGMENTS_SOURCE(element);
    source_state *state = self->state;
    const guint ended = GPOINTER_TO_UINT(data);
    g_mutex_lock(&state->switching);
    if (state->running && state->chain && state->generation == ended)
    {
        const std::size_t next = state->chain->index + 1;
        drop_chain(self);
        if (add_chain(self, next))
        {
            state->chain->follows = true;
            gst_element_sync_state_with_parent(state->chain->bin);
        }
    }
    g_mutex_unlock(&state->switching);
}

// A segment's file times its frames from 0 (as the recorder writes it); the
// stream times them by the timeline.
GstClockTime stream_time_of(const segment_chain &chain, const source_state &state, GstClockTime time)
{
    return GST_CLOCK_TIME_IS_VALID(time) ? state.offsets_ns[chain.index] + time : time;
}

GstFlowReturn input_chain(GstPad *input, GstObject *, GstBuffer *buffer)
{
    ReplaySegmentsSource *self = source_of_input(input);
    source_state *state = self->state;
    const segment_chain &chain = *state->chain;
    if (chain.awaited_seqnum != GST_SEQNUM_INVALID || state->segment_due)
    {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    if (chain.follows)
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
    GST_BUFFER_PTS(buffer) = stream_time_of(chain, *state, GST_BUFFER_PTS(buffer));
    GST_BUFFER_DTS(buffer) = stream_time_of(chain, *state, GST_BUFFER_DTS(buffer));
    const GstClockTime position = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(state->output.stop) && GST_CLOCK_TIME_IS_VALID(position) &&
        position >= state->output.stop)
    {
        gst_buffer_unref(buffer);
        if (!state->stopped)
            gst_pad_push_event(self->src, gst_event_new_eos());
        state->stopped = true;
        return GST_FLOW_EOS;
    }
    return gst_pad_push(self->src, buffer);
}

// The demuxer's segment after the seek (or its first) begins the stream's.
void begin_output(ReplaySegmentsSource *self, segment_chain &chain)
{
    source_state *state = self->state;
    const GstClockTime start = stream_time_of(chain, *state, chain.file_segment.start);
    state->output.start = start;
    state->output.time = start;
    state->output.position = start;
    GstEvent *segment = gst_event_new_segment(&state->output);
    if (state->seek_seqnum != GST_SEQNUM_INVALID)
        gst_event_set_seqnum(segment, state->seek_seqnum);
    state->segment_due = false;
    gst_pad_push_event(self->src, segment);
}

gboolean input_event(GstPad *input, GstObject *, GstEvent *event)
{
    ReplaySegmentsSource *self = source_of_input(input);
    source_state *state = self->state;
    segment_chain &chain = *state->chain;
    switch (GST_EVENT_TYPE(event))
    {
    case GST_EVENT_SEGMENT:
        gst_event_copy_segment(event, &chain.file_segment);
        if (chain.awaited_seqnum != GST_SEQNUM_INVALID && gst_event_get_seqnum(event) == chain.awaited_seqnum)
            chain.awaited_seqnum = GST_SEQNUM_INVALID;
        // The demuxer's first segment of a deferred seek has no start yet.
        if (chain.awaited_seqnum == GST_SEQNUM_INVALID && state->segment_due &&
            GST_CLOCK_TIME_IS_VALID(chain.file_segment.start))
            begin_output(self, chain);
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS:
        if (state->stopped)
        {
            gst_event_unref(event);
            return TRUE;
        }
        if (chain.index + 1 < state->segments.size())
        {
        gst_element_call_async(GST_ELEMENT(self), play_next, GUINT_TO_POINTER(state->generation), nullptr);
            gst_event_unref(event);
            return TRUE;
        }
        return gst_pad_push_event(self->src, event);
    case GST_EVENT_STREAM_START:
        if (state->stream_started)
        {
            gst_event_unref(event);
            return TRUE;
        }
        state->stream_started = true;
        return gst_pad_push_event(self->src, event);
    // The demuxer's own, of the seeks this element gives it.
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
    // Times of the file's.
    case GST_EVENT_GAP:
    case GST_EVENT_SEGMENT_DONE:
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_push_event(self->src, event);
    }
}

gboolean input_query(GstPad *, GstObject *, GstQuery *query);

std::size_t segment_at(const source_state &state, GstClockTime position)
{
    const auto after = std::upper_bound(state.offsets_ns.begin(), state.offsets_ns.end(), position);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - state.offsets_ns.begin() - 1, 0));
}

// A flushing seek in TIME forward: the segment the target falls in, the
// demuxer seeked to the offset within it.
gboolean seek(ReplaySegmentsSource *self, GstEvent *event)
{
    source_state *state = self->state;
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType start_type = GST_SEEK_TYPE_NONE;
    GstSeekType stop_type = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    gint64 stop = -1;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || !(flags & GST_SEEK_FLAG_FLUSH) || rate <= 0.0)
        return FALSE;
    const guint32 seqnum = gst_event_get_seqnum(event);
    g_mutex_lock(&state->switching);
    // Each of the media's sinks passes the same seek on.
    if (seqnum == state->seek_seqnum || !state->running)
    {
        g_mutex_unlock(&state->switching);
        return state->running;
    }
    const GstClockTime target =
        start_type == GST_SEEK_TYPE_SET && start > 0 ? std::min<GstClockTime>(start, state->duration_ns) : 0;
    const std::size_t index = segment_at(*state, target);

    GstEvent *flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->src, flush_start);
    drop_chain(self);
    GstEvent *flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->src, flush_stop);

    state->seek_seqnum = seqnum;
    reset_output(state, rate, stop_type == GST_SEEK_TYPE_SET && stop >= 0 ? static_cast<GstClockTime>(stop)
                                                                            : GST_CLOCK_TIME_NONE);
    gboolean seeked = add_chain(self, index);
    if (seeked)
    {
        GstEvent *within = gst_event_new_seek(
            rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags & ~GST_SEEK_FLAG_SEGMENT), GST_SEEK_TYPE_SET,
            static_cast<gint64>(target - state->offsets_ns[index]), GST_SEEK_TYPE_NONE, -1);
        gst_event_set_seqnum(within, seqnum);
        state->chain->awaited_seqnum = seqnum;
        // Given before the demuxer reads anything, the seek is where it
        // starts: one seeking a demuxer already reading may race its start.
        gst_element_set_state(state->chain->bin, GST_STATE_READY);
        seeked = gst_element_send_event(state->chain->demuxer, within);
        gst_element_sync_state_with_parent(state->chain->bin);
    }
    g_mutex_unlock(&state->switching);
    return seeked;
}

gboolean src_event(GstPad *, GstObject *parent, GstEvent *event)
{
    auto *self = REPLAY_SEGMENTS_SOURCE(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK)
    {
        const gboolean seeked = seek(self, event);
        gst_event_unref(event);
        return seeked;
    }
    return gst_pad_push_event(self->input, event);
}

gboolean src_query(GstPad *, GstObject *parent, GstQuery *query)
{
    auto *self = REPLAY_SEGMENTS_SOURCE(parent);
    const source_state *state = self->state;
    GstFormat format = GST_FORMAT_UNDEFINED;
    switch (GST_QUERY_TYPE(query))
    {
    case GST_QUERY_DURATION:
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME)
            return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(state->duration_ns));
        return TRUE;
    case GST_QUERY_SEEKING:
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME)
            return FALSE;
        gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0, static_cast<gint64>(state->duration_ns));
        return TRUE;
    // Positions of the demuxer's are the file's: the sinks answer those.
    case GST_QUERY_POSITION:
    case GST_QUERY_CONVERT:
    case GST_QUERY_SEGMENT:
        return FALSE;
    default:
        return gst_pad_peer_query(self->input, query);
    }
}

gboolean input_query(GstPad *input, GstObject *, GstQuery *query)
{
    return gst_pad_peer_query(source_of_input(input)->src, query);
}

GstStateChangeReturn change_state(GstElement *element, GstStateChange transition)
{
    auto *self = REPLAY_SEGMENTS_SOURCE(element);
    source_state *state = self->state;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
    {
        g_mutex_lock(&state->switching);
        if (state->segments.empty())
        {
            g_mutex_unlock(&state->switching);
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No segments to play"), (nullptr));
            return GST_STATE_CHANGE_FAILURE;
        }
        state->running = true;
        state->stream_started = false;
        state->seek_seqnum = GST_SEQNUM_INVALID;
        reset_output(state, 1.0, GST_CLOCK_TIME_NONE);
        const gboolean added = add_chain(self, 0);
        g_mutex_unlock(&state->switching);
        if (!added)
            return GST_STATE_CHANGE_FAILURE;
    }
    else if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
    {
        g_mutex_lock(&state->switching);
        state->running = false;
        g_mutex_unlock(&state->switching);
    }
    const GstStateChangeReturn changed =
        GST_ELEMENT_CLASS(replay_segments_source_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY ||
        (transition == GST_STATE_CHANGE_READY_TO_PAUSED && changed == GST_STATE_CHANGE_FAILURE))
    {
        g_mutex_lock(&state->switching);
        state->running = false;
        drop_chain(self);
        g_mutex_unlock(&state->switching);
    }
    return changed;
}

void finalize(GObject *object)
{
    auto *self = REPLAY_SEGMENTS_SOURCE(object);
    if (self->state->chain)
        close(self->state->chain->fd);
    delete self->state;
    gst_object_unref(self->input);
    G_OBJECT_CLASS(replay_segments_source_parent_class)->finalize(object);
}

} // namespace

static void replay_segments_source_class_init(ReplaySegmentsSourceClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    object_class->finalize = finalize;
    element_class->change_state = change_state;
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "Recorded segments source", "Source/Video",
                                          "Plays a recording's Matroska segments one at a time as one timeline",
                                          "zuzeror_ove_zer");
}

static void replay_segments_source_init(ReplaySegmentsSource *self)
{
    self->state = new source_state();
    self->src = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->src, src_event);
    gst_pad_set_query_function(self->src, src_query);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
    self->input = gst_pad_new("input", GST_PAD_SINK);
    GST_PAD_ELEMENT_PRIVATE(self->input) = self;
    gst_pad_set_chain_function(self->input, input_chain);
    gst_pad_set_event_function(self->input, input_event);
    gst_pad_set_query_function(self->input, input_query);
    gst_pad_set_active(self->input, TRUE);
}

void replay_segments_source_register(void)
{
    static gsize registered = 0;
    if (g_once_init_enter(&registered))
    {
        gst_element_register(nullptr, REPLAY_SEGMENTS_SOURCE_NAME, GST_RANK_NONE, REPLAY_TYPE_SEGMENTS_SOURCE);
        g_once_init_leave(&registered, 1);
    }
}

replay_timeline replay_segments_timeline(const std::vector<recorded_segment> &segments)
{
    std::vector<replay_stretch> stretches;
    stretches.reserve(segments.size());
    for (const recorded_segment &segment : segments)
        stretches.push_back({segment.start_us, segment.end_us - segment.start_us});
    return replay_timeline(std::move(stretches));
}

void replay_segments_source_set_recording(ReplaySegmentsSource *self, const replay_recording &target)
{
    source_state *state = self->state;
    state->found = target.found;
    state->segments = target.segments;
    state->offsets_ns.clear();
    GstClockTime offset_ns = 0;
    for (const recorded_segment &segment : target.segments)
    {
        state->offsets_ns.push_back(offset_ns);
        offset_ns += static_cast<GstClockTime>(std::max<gint64>(segment.end_us - segment.start_us, 0)) * GST_USECOND;
    }
    state->duration_ns = offset_ns;
}
