/*
 * Records a camera's H.264 stream into a row of Matroska files. A fixed chain from rtspsrc to a
 * capsfilter ends at the tail pad; a probe there hangs a muxer and a filesink on it at a key
 * frame, and swaps them for new ones at a key frame that finds the segment full. Streaming threads
 * change the open segment under the lock and post application messages; the bus watch turns these
 * into calls of the owner's events and takes old elements apart. Stop, failure and destruction
 * meet in end_pipeline, which does its work once.
 */
#include "job_pipeline.h"

#include <atomic>
#include <mutex>

#include "recorder_files.h"

// What the streaming threads and the main loop share. The streaming thread
// of the camera's frames opens and closes segments (a new one at the first
// key frame past the segment length); the main loop reads the open segment's
// progress and hears of the rest through messages on the pipeline's bus.
struct pipeline_shared : std::enable_shared_from_this<pipeline_shared>
{
    pipeline_setup setup;
    pipeline_events events;
    GstElement *pipeline = nullptr;
    GstElement *depayloader = nullptr;
    GstPad *tail = nullptr; // where segments are attached: the parsed, framed H.264
    // Zero when no watch is set, which end_pipeline tests before removing it.
    guint bus_watch = 0;
    // Monotonic time, not wall clock; atomic, so that last_frame_us() reads it without the lock.
    std::atomic<gint64> last_frame_us{0};

    std::mutex lock; // guards what follows
    // Never goes back to false: from then on on_frame drops what arrives, and a second
    // end_pipeline returns at once.
    bool stopping = false;
    // Set by the first frame with a usable running time, so the owner hears of the connection
    // once.
    bool connected = false;
    std::string refused_codec; // the camera offered video of another codec
    // Wall clock in microseconds: at first the value from the setup, later the end of the segment
    // closed last. fresh_name starts a segment at least 1000 after it.
    gint64 start_after_us = 0;
    struct open_file
    {
        pipeline_segment facts;
        // This and the next are running times in nanoseconds. A segment's length is taken from
        // them, so setting the system clock during a recording does not stretch or shrink it.
        GstClockTime first_running_time = 0;
        GstClockTime last_end_running_time = 0;
        // Once added, muxer and sink belong to the pipeline's bin; these are plain pointers, so
        // copying an open_file copies no reference.
        GstElement *muxer = nullptr;
        GstElement *sink = nullptr;
        GstPad *muxer_pad = nullptr;
    };
    std::optional<open_file> open;

    ~pipeline_shared()
    {
        if (tail != nullptr)
            gst_object_unref(tail);
        if (pipeline != nullptr)
            gst_object_unref(pipeline);
    }
};

namespace {

// Counts across all jobs of the process the pipelines whose change to NULL is still under way.
std::atomic<guint> pipelines_stopping{0};

constexpr const char opened_message[] = "recorder-segment-opened";
constexpr const char closed_message[] = "recorder-segment-closed";
constexpr const char connected_message[] = "recorder-connected";
constexpr const char camera_ended_message[] = "recorder-camera-ended";

// A cluster at least every second: a crash loses no more than that.
constexpr gint64 cluster_ns = GST_SECOND;
// The camera must answer a connection and each request within this.
constexpr guint64 camera_timeout_us = 5 * G_USEC_PER_SEC;
constexpr guint jitter_latency_ms = 200;

// Carries the facts by value from a streaming thread to the main loop. segment_of reads the same
// field names and types back, so the two must change together.
GstStructure *segment_structure(const char *name, const pipeline_segment &facts)
{
    return gst_structure_new(name, "name", G_TYPE_STRING, facts.name.c_str(), "start", G_TYPE_INT64, facts.start_us,
                             "end", G_TYPE_INT64, facts.end_us, "width", G_TYPE_INT, facts.width, "height",
                             G_TYPE_INT, facts.height, "frame-rate", G_TYPE_DOUBLE, facts.frame_rate, nullptr);
}

// Relies on the name being there, since a std::string cannot be assigned from null; the number
// fields keep their defaults when absent.
pipeline_segment segment_of(const GstStructure *structure)
{
    pipeline_segment facts;
    facts.name = gst_structure_get_string(structure, "name");
    gst_structure_get_int64(structure, "start", &facts.start_us);
    gst_structure_get_int64(structure, "end", &facts.end_us);
    gst_structure_get_int(structure, "width", &facts.width);
    gst_structure_get_int(structure, "height", &facts.height);
    gst_structure_get_double(structure, "frame-rate", &facts.frame_rate);
    return facts;
}

// The message takes structure over, so the caller must not free or use it afterwards. Posting just
// queues it for the main loop, which is why on_frame may do so with the lock held.
void post(pipeline_shared *shared, GstStructure *structure)
{
    gst_element_post_message(shared->pipeline,
                             gst_message_new_application(GST_OBJECT(shared->pipeline), structure));
}

// Nanoseconds become microseconds: a segment whose frames run from 2 s to 5.04 s ends at start_us
// + 3040000. The comparison keeps the unsigned difference from wrapping when a later frame has an
// earlier time than the first.
gint64 end_of(const pipeline_shared::open_file &file)
{
    const GstClockTime written = file.last_end_running_time > file.first_running_time
                                     ? file.last_end_running_time - file.first_running_time
                                     : 0;
    return file.facts.start_us + static_cast<gint64>(written / GST_USECOND);
}

// The wall-clock time of a frame of running_time: as long ago as the
// pipeline's clock says it arrived.
gint64 wall_time_of(GstElement *pipeline, GstClockTime running_time)
{
    const gint64 now_us = g_get_real_time();
    GstClock *clock = gst_element_get_clock(pipeline);
    // Without a clock the frame's age is unknown, so it counts as arriving now.
    if (clock == nullptr)
        return now_us;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(pipeline);
    // With 10 s gone since the base time and a running time of 9.8 s, the frame is 200 ms old and
    // its time is now_us - 200000. The sum is signed, so a frame ahead of the clock gets a time
    // after now.
    const gint64 age_ns = static_cast<gint64>(now - base) - static_cast<gint64>(running_time);
    return now_us - age_ns / 1000;
}

void read_video_facts(GstPad *pad, pipeline_segment *facts)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // Without caps the facts keep what they hold.
    if (caps == nullptr)
        return;
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(structure, "width", &facts->width);
    gst_structure_get_int(structure, "height", &facts->height);
    gint numerator = 0;
    gint denominator = 0;
    // The denominator is tested before it divides; without a frame rate in the caps, frame_rate
    // stays as it was.
    if (gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) && denominator > 0)
        facts->frame_rate = static_cast<gdouble>(numerator) / denominator;
    gst_caps_unref(caps);
}

// A name after the recording's last segment and no file's in the folder.
std::string fresh_name(pipeline_shared *shared, gint64 *start_us)
{
    constexpr int tries_max = 1000;
    *start_us = MAX(*start_us, shared->start_after_us + 1000);
    // Moves on 1 ms per try, so the last of the 1000 lies 999 ms after the first. The caller's
    // start_us moves along and therefore matches the name returned; an empty name means that each
    // try met an existing file.
    for (int tries = 0; tries < tries_max; tries++, *start_us += 1000)
    {
        std::string name = recorded_segment_file_name(*start_us);
        g_autofree gchar *path = g_build_filename(shared->setup.folder.c_str(), name.c_str(), nullptr);
        if (!g_file_test(path, G_FILE_TEST_EXISTS))
            return name;
    }
    return {};
}

// With the lock held, in the frames' streaming thread. FALSE when the
// segment cannot be set up; its elements report why on the bus.
gboolean open_segment_locked(pipeline_shared *shared, GstClockTime running_time)
{
    pipeline_shared::open_file file;
    file.first_running_time = running_time;
    file.last_end_running_time = running_time;
    file.facts.start_us = wall_time_of(shared->pipeline, running_time);
    file.facts.name = fresh_name(shared, &file.facts.start_us);
    // Nothing is in the pipeline yet and shared->open stays empty, so the next key frame tries
    // again.
    if (file.facts.name.empty())
        return FALSE;
    // Copied only now, because fresh_name may have moved the start.
    file.facts.end_us = file.facts.start_us;
    read_video_facts(shared->tail, &file.facts);
    g_autofree gchar *path = g_build_filename(shared->setup.folder.c_str(), file.facts.name.c_str(), nullptr);

    file.muxer = gst_element_factory_make("matroskamux", nullptr);
    file.sink = gst_element_factory_make("filesink", nullptr);
    if (file.muxer == nullptr || file.sink == nullptr)
    {
        // Not in a bin yet, so whichever of the two was made has to be released by hand.
        if (file.muxer != nullptr)
            gst_object_unref(file.muxer);
        if (file.sink != nullptr)
            gst_object_unref(file.sink);
        return FALSE;
    }
    // Each file's timestamps start at 0, as a file of its own plays.
    g_object_set(file.muxer, "offset-to-zero", TRUE, "min-cluster-duration", cluster_ns, "max-cluster-duration",
                 cluster_ns, "writing-app", "recorderd", nullptr);
    // Unbuffered: every frame is in the file as soon as it was muxed.
    g_object_set(file.sink, "location", path, "buffer-mode", 2, "async", FALSE, "sync", FALSE, nullptr);
    // The bin takes the elements over from here on; take_apart is what removes them.
    gst_bin_add_many(GST_BIN(shared->pipeline), file.muxer, file.sink, nullptr);
    file.muxer_pad = gst_element_request_pad_simple(file.muxer, "video_%u");
    // The order counts: the sink starts before the muxer that pushes into it, and the tail is
    // linked last, so no frame reaches elements that are not running yet.
    if (!gst_element_link(file.muxer, file.sink) || file.muxer_pad == nullptr ||
        !gst_element_sync_state_with_parent(file.sink) || !gst_element_sync_state_with_parent(file.muxer) ||
        gst_pad_link(shared->tail, file.muxer_pad) != GST_PAD_LINK_OK)
    {
        if (file.muxer_pad != nullptr)
            gst_object_unref(file.muxer_pad);
        shared->open = file; // closed and taken apart on the main loop like any other
        return FALSE;
    }
    shared->open = file;
    // Posted while the lock is held, and closing needs that lock, so the owner hears of the
    // opening before the closing.
    post(shared, segment_structure(opened_message, file.facts));
    return TRUE;
}

// With the lock held: the muxer finishes the file (its index and length
// written) before this returns. The facts of the segment closed; its
// elements go to *muxer and *sink for the main loop to take apart.
pipeline_segment close_segment_locked(pipeline_shared *shared, GstElement **muxer, GstElement **sink)
{
    // The callers make sure that a segment is open. It is copied out and the place emptied, so
    // that on_frame can open the next one under the same lock.
    pipeline_shared::open_file file = *shared->open;
    shared->open.reset();
    file.facts.end_us = end_of(file);
    if (file.muxer_pad != nullptr)
    {
        // Unlinking first frees the tail for the next muxer. The end of stream then goes to this
        // muxer alone, and its pad is released only afterwards, since the muxer finishes the file
        // on that event.
        gst_pad_unlink(shared->tail, file.muxer_pad);
        gst_pad_send_event(file.muxer_pad, gst_event_new_eos());
        gst_element_release_request_pad(file.muxer, file.muxer_pad);
        gst_object_unref(file.muxer_pad);
    }
    *muxer = file.muxer;
    *sink = file.sink;
    return file.facts;
}

// Runs on the main loop because setting an element to NULL may wait for its streaming thread, and
// would wait for itself if called from there.
void take_apart(pipeline_shared *shared, GstElement *muxer, GstElement *sink)
{
    for (GstElement *element : {sink, muxer})
    {
        // Otherwise a state change of the whole pipeline could start the element again between
        // NULL and its removal.
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
        // Drops the bin's reference, perhaps the last one: a caller that uses the element
        // afterwards must hold its own.
        gst_bin_remove(GST_BIN(shared->pipeline), element);
    }
}

// In the streaming thread, after the lock is let go.
void post_closed(pipeline_shared *shared, const pipeline_segment &facts, GstElement *muxer, GstElement *sink)
{
    GstStructure *structure = segment_structure(closed_message, facts);
    // The message holds references to both elements, so they last until the main loop has read it.
    gst_structure_set(structure, "muxer", GST_TYPE_ELEMENT, muxer, "sink", GST_TYPE_ELEMENT, sink, nullptr);
    post(shared, structure);
}

GstClockTime running_time_of(GstPad *pad, GstBuffer *buffer)
{
    // The decoding time stands in for a missing presentation time. With neither, the result is
    // invalid and on_frame drops the frame.
    GstClockTime timestamp = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(timestamp))
        return GST_CLOCK_TIME_NONE;
    GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (event == nullptr)
        return timestamp;
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(event, &segment);
    // A timestamp outside the segment also comes out invalid here.
    const GstClockTime running_time = gst_segment_to_running_time(segment, GST_FORMAT_TIME, timestamp);
    // segment points into the event, so the event is let go only after the conversion.
    gst_event_unref(event);
    return running_time;
}

// Called for each buffer about to leave the tail, in the thread that pushes it. The key frame that
// finds the segment full becomes the first frame of the next file: the swap is done before the
// buffer moves on, so none falls between two files. Frames with nowhere to go are dropped, because
// pushing into an unlinked pad returns an error upstream that can stop the source.
GstPadProbeReturn on_frame(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *shared = static_cast<pipeline_shared *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime running_time = running_time_of(pad, buffer);
    // Stored ahead of the checks, so a frame dropped below still shows that the camera is sending.
    shared->last_frame_us.store(g_get_monotonic_time());

    std::optional<pipeline_segment> closed;
    GstElement *muxer = nullptr;
    GstElement *sink = nullptr;
    GstPadProbeReturn verdict = GST_PAD_PROBE_OK;
    {
        std::lock_guard<std::mutex> held(shared->lock);
        if (shared->stopping || !GST_CLOCK_TIME_IS_VALID(running_time))
            return GST_PAD_PROBE_DROP;
        if (!shared->connected)
        {
            shared->connected = true;
            post(shared, gst_structure_new_empty(connected_message));
        }
        // A frame without the delta flag decodes on its own, and so can begin a file.
        const bool key_frame = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        // The first comparison keeps the unsigned difference from wrapping on a frame earlier than
        // the segment. Since a key frame is needed as well, files run over: with a length of 60 s
        // and key frames every 7 s, a file begun at 0 closes at 63 s.
        const bool full = shared->open && running_time >= shared->open->first_running_time &&
                          running_time - shared->open->first_running_time >= shared->setup.segment_length;
        if (key_frame && (full || !shared->open))
        {
            if (shared->open)
            {
                closed = close_segment_locked(shared, &muxer, &sink);
                // Keeps the next segment after this one even when the system clock was set back in
                // between.
                shared->start_after_us = closed->end_us;
            }
            if (!open_segment_locked(shared, running_time))
                verdict = GST_PAD_PROBE_DROP;
        }
        // Until a key frame opens a segment nothing can be written.
        else if (!shared->open || shared->open->muxer_pad == nullptr)
            verdict = GST_PAD_PROBE_DROP;
        if (verdict == GST_PAD_PROBE_OK)
        {
            // A frame without a duration ends where it begins, until the next frame moves the end
            // on.
            const GstClockTime duration = GST_BUFFER_DURATION(buffer);
            shared->open->last_end_running_time =
                running_time + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
        }
    }
    if (closed)
        post_closed(shared, *closed, muxer, sink);
    return verdict;
}

// The camera ended its stream: the segment closes here, not by the
// camera's end of stream reaching the muxer behind our back.
GstPadProbeReturn on_stream_event(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    // Other events, such as caps and segment, must pass, as the muxer needs them.
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    auto *shared = static_cast<pipeline_shared *>(data);
    std::optional<pipeline_segment> closed;
    GstElement *muxer = nullptr;
    GstElement *sink = nullptr;
    {
        std::lock_guard<std::mutex> held(shared->lock);
        if (shared->open)
            closed = close_segment_locked(shared, &muxer, &sink);
    }
    if (closed)
        post_closed(shared, *closed, muxer, sink);
    // Comes after the closed message, so the owner gets the last segment before it hears of the
    // failure.
    post(shared, gst_structure_new_empty(camera_ended_message));
    return GST_PAD_PROBE_DROP;
}

// Only an H.264 video stream is set up; another codec is noted, to say why
// nothing is recorded.
gboolean on_select_stream(GstElement *, guint, GstCaps *caps, gpointer data)
{
    auto *shared = static_cast<pipeline_shared *>(data);
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    const gchar *media = gst_structure_get_string(structure, "media");
    const gchar *encoding = gst_structure_get_string(structure, "encoding-name");
    // Other media are turned down without a note; FALSE tells rtspsrc not to set the stream up.
    if (g_strcmp0(media, "video") != 0)
        return FALSE;
    if (encoding != nullptr && g_ascii_strcasecmp(encoding, "H264") == 0)
        return TRUE;
    std::lock_guard<std::mutex> held(shared->lock);
    // The first refused codec is kept. on_bus_message gives it as the reason when an error on the
    // camera's side follows, as it says more than the error itself.
    if (shared->refused_codec.empty())
    {
        // The codec's name as the camera gives it, within printable ASCII.
        std::string name = encoding != nullptr ? encoding : "unnamed";
        for (char &c : name)
            if (!g_ascii_isgraph(c))
                c = '?';
        shared->refused_codec = "camera sends " + name.substr(0, 32) + " video, not H.264";
    }
    return FALSE;
}

void on_pad_added(GstElement *, GstPad *pad, gpointer data)
{
    auto *shared = static_cast<pipeline_shared *>(data);
    GstPad *sink = gst_element_get_static_pad(shared->depayloader, "sink");
    // The first pad wins: if the camera offers a second H.264 stream, its pad stays unlinked.
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// Climbs from the message's source to the pipeline, stepping over pads and other objects that are
// not elements. Going by factory name rather than by the pointers in shared->open, it also
// recognises the elements of a segment closed earlier.
bool from_writer(pipeline_shared *shared, GstObject *source)
{
    std::lock_guard<std::mutex> held(shared->lock);
    for (GstObject *parent = source; parent != nullptr && parent != GST_OBJECT(shared->pipeline);
         parent = GST_OBJECT_PARENT(parent))
    {
        if (!GST_IS_ELEMENT(parent))
            continue;
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(parent));
        const gchar *name = factory != nullptr ? GST_OBJECT_NAME(factory) : "";
        if (g_strcmp0(name, "filesink") == 0 || g_strcmp0(name, "matroskamux") == 0)
            return true;
    }
    return false;
}

void handle_application(pipeline_shared *shared, const GstStructure *structure)
{
    if (gst_structure_has_name(structure, connected_message))
    {
        if (shared->events.connected)
            shared->events.connected();
    }
    else if (gst_structure_has_name(structure, opened_message))
    {
        if (shared->events.opened)
            shared->events.opened(segment_of(structure));
    }
    else if (gst_structure_has_name(structure, closed_message))
    {
        GstElement *muxer = nullptr;
        GstElement *sink = nullptr;
        // Hands out references of its own, which keep the elements valid through take_apart and
        // are given back below.
        gst_structure_get(structure, "muxer", GST_TYPE_ELEMENT, &muxer, "sink", GST_TYPE_ELEMENT, &sink, nullptr);
        if (muxer != nullptr && sink != nullptr)
            take_apart(shared, muxer, sink);
        if (muxer != nullptr)
            gst_object_unref(muxer);
        if (sink != nullptr)
            gst_object_unref(sink);
        // Last, when the file is finished and its elements have left the pipeline.
        if (shared->events.closed)
            shared->events.closed(segment_of(structure));
    }
}

// Ends the pipeline: no segment is opened any more, the open one closes,
// the messages already posted are taken in, and the pipeline goes to NULL
// in another thread (a camera that does not answer its TEARDOWN must not
// hold the main loop).
void end_pipeline(const std::shared_ptr<pipeline_shared> &shared, bool report_closed)
{
    std::optional<pipeline_segment> closed;
    GstElement *muxer = nullptr;
    GstElement *sink = nullptr;
    {
        std::lock_guard<std::mutex> held(shared->lock);
        // Lets the destructor follow stop(), or either follow a failure, without doing the work
        // twice.
        if (shared->stopping)
            return;
        shared->stopping = true;
        if (shared->open)
            closed = close_segment_locked(shared.get(), &muxer, &sink);
    }
    // Silences the closed event for segments still queued on the bus as well as for the last one;
    // queued connected and opened messages still reach the owner.
    if (!report_closed)
        shared->events.closed = nullptr;
    GstBus *bus = gst_element_get_bus(shared->pipeline);
    // Queued closed messages carry elements that still have to be taken apart, and they belong
    // before the last segment's report. Messages of other kinds met on the way are discarded, so a
    // waiting error is no longer reported.
    while (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_APPLICATION))
    {
        handle_application(shared.get(), gst_message_get_structure(message));
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (shared->bus_watch != 0)
    {
        // After this the main loop no longer calls on_bus_message with its raw pointer to shared.
        g_source_remove(shared->bus_watch);
        shared->bus_watch = 0;
    }
    if (closed)
    {
        take_apart(shared.get(), muxer, sink);
        if (shared->events.closed)
            shared->events.closed(*closed);
    }
    // Releases what the callbacks captured now, on this thread, and not when the other thread is
    // done.
    shared->events = {};
    // Raised before the other thread starts, so stopping_count() cannot miss this pipeline.
    pipelines_stopping++;
    // Probes and signals hold a raw pointer to pipeline_shared. The shared_ptr on the heap keeps
    // it alive until the pipeline has reached NULL, even when the job_pipeline is gone by then.
    gst_element_call_async(
        shared->pipeline,
        [](GstElement *pipeline, gpointer) { gst_element_set_state(pipeline, GST_STATE_NULL); },
        new std::shared_ptr<pipeline_shared>(shared),
        [](gpointer data) {
            delete static_cast<std::shared_ptr<pipeline_shared> *>(data);
            // Lowered last, after this hold on the pipeline has been given up.
            pipelines_stopping--;
        });
}

// The pipeline ends before its owner hears why, its segment closed.
void fail(pipeline_shared *shared, const stream_failure &failure)
{
    // Copied out because end_pipeline empties the events. Nothing of shared is used after the
    // call, as the owner may destroy its job_pipeline in it.
    auto failed = shared->events.failed;
    end_pipeline(shared->shared_from_this(), true);
    if (failed)
        failed(failure);
}

gboolean on_bus_message(GstBus *, GstMessage *message, gpointer data)
{
    auto *shared = static_cast<pipeline_shared *>(data);
    switch (GST_MESSAGE_TYPE(message))
    {
    case GST_MESSAGE_APPLICATION:
    {
        const GstStructure *structure = gst_message_get_structure(message);
        if (gst_structure_has_name(structure, camera_ended_message))
        {
            fail(shared, stream_failure{"camera ended the stream"});
            return G_SOURCE_CONTINUE;
        }
        handle_application(shared, structure);
        return G_SOURCE_CONTINUE;
    }
    case GST_MESSAGE_ERROR:
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        // Worked out before the lock below is taken: from_writer takes the same mutex, which is
        // not recursive. For the same reason the lock is let go before fail.
        const failure_side side = from_writer(shared, GST_MESSAGE_SRC(message)) ? failure_side::writer
                                                                                : failure_side::camera;
        stream_failure failure = stream_failure_of(error, debug, side);
        {
            std::lock_guard<std::mutex> held(shared->lock);
            if (side == failure_side::camera && !shared->refused_codec.empty())
                failure.reason = shared->refused_codec;
        }
        fail(shared, failure);
        return G_SOURCE_CONTINUE;
    }
    default:
        return G_SOURCE_CONTINUE;
    }
}

// The element comes back with a floating reference, for a bin to take over or the caller to
// release.
GstElement *make_element(const char *factory, GError **error)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (element == nullptr)
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "GStreamer element %s is missing", factory);
    return element;
}

} // namespace

job_pipeline::job_pipeline(std::shared_ptr<pipeline_shared> made) : shared(std::move(made))
{
}

std::unique_ptr<job_pipeline> job_pipeline::start(const pipeline_setup &setup, pipeline_events events, GError **error)
{
    auto shared = std::make_shared<pipeline_shared>();
    shared->setup = setup;
    shared->events = std::move(events);
    shared->start_after_us = setup.start_after_us;
    shared->pipeline = gst_pipeline_new(nullptr);
    // Makes the floating reference a real one, which ~pipeline_shared gives back, also when start
    // returns early.
    gst_object_ref_sink(shared->pipeline);
    // Each element is made only if the one before it was, so error is set at most once and framing
    // alone tells whether all four exist.
    GstElement *source = make_element("rtspsrc", error);
    GstElement *depayloader = source ? make_element("rtph264depay", error) : nullptr;
    GstElement *parser = depayloader ? make_element("h264parse", error) : nullptr;
    GstElement *framing = parser ? make_element("capsfilter", error) : nullptr;
    if (framing == nullptr)
    {
        // No bin owns them yet. After gst_bin_add_many the pipeline frees them, so the later error
        // return has nothing to release by hand.
        for (GstElement *made : {source, depayloader, parser})
            if (made != nullptr)
                gst_object_unref(made);
        return nullptr;
    }
    g_object_set(source, "location", setup.camera.uri.c_str(), "protocols", 0x4 /* TCP */, "latency",
                 jitter_latency_ms, "tcp-timeout", camera_timeout_us, "do-retransmission", FALSE, nullptr);
    if (setup.camera.user)
        g_object_set(source, "user-id", setup.camera.user->c_str(), nullptr);
    if (setup.camera.password)
        g_object_set(source, "user-pw", setup.camera.password->c_str(), nullptr);
    // Matroska takes H.264 as access units with its parameter sets apart.
    g_autoptr(GstCaps) framed = gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au");
    g_object_set(framing, "caps", framed, nullptr);
    gst_bin_add_many(GST_BIN(shared->pipeline), source, depayloader, parser, framing, nullptr);
    if (!gst_element_link_many(depayloader, parser, framing, nullptr))
    {
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "cannot link the H.264 elements");
        return nullptr;
    }
    // Borrowed from the bin, unlike the tail below, which is a reference of its own.
    shared->depayloader = depayloader;
    shared->tail = gst_element_get_static_pad(framing, "src");
    g_signal_connect(source, "select-stream", G_CALLBACK(on_select_stream), shared.get());
    g_signal_connect(source, "pad-added", G_CALLBACK(on_pad_added), shared.get());
    gst_pad_add_probe(shared->tail, GST_PAD_PROBE_TYPE_BUFFER, on_frame, shared.get(), nullptr);
    gst_pad_add_probe(shared->tail, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, on_stream_event, shared.get(), nullptr);

    GstBus *bus = gst_element_get_bus(shared->pipeline);
    // The watch attaches to the calling thread's default main context, while g_source_remove looks
    // in the global one, so start belongs on the main loop's thread.
    shared->bus_watch = gst_bus_add_watch(bus, on_bus_message, shared.get());
    gst_object_unref(bus);
    // Counts from the start, so a camera that never sends a frame shows how long it has been
    // silent.
    shared->last_frame_us.store(g_get_monotonic_time());
    std::unique_ptr<job_pipeline> made(new job_pipeline(shared));
    // A pipeline that cannot start says why on the bus, through failed.
    gst_element_set_state(shared->pipeline, GST_STATE_PLAYING);
    return made;
}

job_pipeline::~job_pipeline()
{
    // Finishes the open file as stop() does, but reports no closed segment to an owner that is
    // letting the job go.
    end_pipeline(shared, false);
}

void job_pipeline::stop()
{
    // Returns once the open file is finished and reported, without waiting for the camera's
    // connection to end.
    end_pipeline(shared, true);
}

std::optional<pipeline_segment> job_pipeline::open_segment() const
{
    std::lock_guard<std::mutex> held(shared->lock);
    if (!shared->open || shared->open->muxer_pad == nullptr)
        return std::nullopt;
    pipeline_segment facts = shared->open->facts;
    // Worked out on the copy, because the stored end_us stays at the start until the segment
    // closes.
    facts.end_us = end_of(*shared->open);
    return facts;
}

gint64 job_pipeline::last_frame_us() const
{
    // Compare with g_get_monotonic_time(), not with the wall-clock times of the segments.
    return shared->last_frame_us.load();
}

guint job_pipeline::stopping_count()
{
    return pipelines_stopping.load();
}
