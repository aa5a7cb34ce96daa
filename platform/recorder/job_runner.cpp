/*
 * Keeps one recording job going: apply() takes a plan, connect() turns it into a pipeline, and the
 * pipeline's callbacks hand segments to media and state to show(). Under a record plan a null
 * pipeline means waiting, until tick() finds retry_at_us reached and connects again. Failures go
 * through on_failure(), which sets that time and the error state. The callbacks use this and
 * media, neither owned by the pipeline, so both must outlive it.
 */
#include "job_runner.h"

#include "recording_media_folder.h"

namespace {

constexpr const char state_idle[] = "Idle";
constexpr const char state_active[] = "Active";
constexpr const char state_error[] = "Error";
constexpr const char receiver_not_connected[] = "NotConnected";
constexpr const char receiver_connecting[] = "Connecting";
constexpr const char receiver_connected[] = "Connected";

} // namespace

job_runner::job_runner(std::string token, runner_settings settings, std::function<void()> state_changed)
    : settings(settings), state_changed(std::move(state_changed))
{
    shown.job = std::move(token);
    shown.state = state_idle;
    shown.receiver_state = receiver_not_connected;
    shown.changed_us = g_get_real_time();
}

job_runner::~job_runner()
{
    // May still call media->closed() for an open segment, so media must exist until the runner is
    // gone.
    stop();
}

void job_runner::show(const char *state, const char *receiver_state, const std::string &error)
{
    const bool moved = shown.state != state || shown.receiver_state != receiver_state;
    if (!moved && shown.error == error)
        return;
    // A new error text under unchanged states is reported too, but keeps the old time.
    if (moved)
        shown.changed_us = g_get_real_time();
    shown.state = state;
    shown.receiver_state = receiver_state;
    shown.error = error;
    state_changed();
}

void job_runner::apply(const recording_job &job, const job_plan &next, kept_segments *next_media)
{
    const bool same_target = shown.receiver == job.receiver && shown.recording == job.recording;
    if (!same_target)
    {
        shown.receiver = job.receiver;
        shown.recording = job.recording;
        state_changed();
    }
    // media is nullptr under any plan that does not record, so the caller must pass nullptr with
    // such a plan for it to count as unchanged.
    if (next == plan && next_media == media && same_target)
        return;
    // Must come before media is replaced: closing the open segment calls back into media, which
    // has to be the old recording's.
    stop();
    plan = next;
    media = next.kind == plan_kind::record ? next_media : nullptr;
    backoff.reset();
    retry_at_us = 0;
    switch (plan.kind)
    {
    case plan_kind::idle:
        show(state_idle, receiver_not_connected, "");
        break;
    case plan_kind::refused:
        g_message("job %s does not record: %s", shown.job.c_str(), plan.reason.c_str());
        show(state_error, receiver_not_connected, plan.reason);
        break;
    case plan_kind::record:
        connect();
        break;
    }
}

void job_runner::connect()
{
    std::string host_folder;
    g_autoptr(GError) error = nullptr;
    if (!recording_media_folder_make(shown.recording.c_str(), &host_folder, &error))
    {
        on_failure(stream_failure{"cannot make the recording's folder"});
        g_warning("job %s: %s", shown.job.c_str(), error->message);
        return;
    }
    pipeline_setup setup;
    setup.camera = plan.camera;
    setup.folder = host_folder;
    setup.segment_length = settings.segment_length;
    setup.start_after_us = media->last_end_us();
    pipeline_events events;
    events.connected = [this] {
        delivered = true;
        // Reset at the first frame, not when the pipeline starts, so a camera that never sends
        // video does not restart its waits.
        backoff.reset();
        g_message("job %s records from its camera into recording %s", shown.job.c_str(), shown.recording.c_str());
        show(state_active, receiver_connected, "");
    };
    events.opened = [this](const pipeline_segment &segment) { media->opened(segment); };
    events.closed = [this](const pipeline_segment &segment) { media->closed(segment); };
    events.failed = [this](const stream_failure &failure) { on_failure(failure); };
    delivered = false;
    pipeline = job_pipeline::start(setup, std::move(events), &error);
    if (!pipeline)
    {
        g_warning("job %s: %s", shown.job.c_str(), error->message);
        on_failure(stream_failure{"the device cannot record this stream"});
        return;
    }
    // An error shown stays until the camera delivers again.
    show(shown.state == state_error ? state_error : state_active, receiver_connecting, shown.error);
}

void job_runner::on_failure(const stream_failure &failure)
{
    // Taken apart first: the pipeline has closed its segment already.
    std::unique_ptr<job_pipeline> ended = std::move(pipeline);
    ended.reset();
    const guint wait = backoff.next_seconds();
    // Seconds become microseconds: a wait of 5 sets a time 5,000,000 ahead. tick() compares it
    // with the same monotonic clock, so setting the wall clock does not matter.
    retry_at_us = g_get_monotonic_time() + wait * G_USEC_PER_SEC;
    g_warning("job %s: %s; connecting again in %u s", shown.job.c_str(), failure.reason.c_str(), wait);
    show(state_error, receiver_not_connected, failure.reason);
}

void job_runner::tick()
{
    if (plan.kind != plan_kind::record)
        return;
    const gint64 now = g_get_monotonic_time();
    if (!pipeline)
    {
        if (now >= retry_at_us)
            connect();
        return;
    }
    // A camera that connected but sends nothing, or stopped sending.
    if (now - pipeline->last_frame_us() > settings.silence_us * (delivered ? 1 : 2))
    {
        // With the default silence_us this is reached over 10 s after the last frame, or over 20 s
        // after the start if none came.
        std::unique_ptr<job_pipeline> silent = std::move(pipeline);
        // Destroying the pipeline alone would not call closed, and media would miss the segment's
        // end.
        silent->stop();
        silent.reset();
        on_failure(stream_failure{delivered ? "camera stopped sending video" : "camera sends no video"});
        return;
    }
    if (const auto segment = pipeline->open_segment())
        media->progressed(*segment);
}

void job_runner::stop()
{
    if (!pipeline)
        return;
    std::unique_ptr<job_pipeline> ended = std::move(pipeline);
    ended->stop();
}

bool job_runner::records_into(const kept_segments *candidate) const
{
    // Goes by the plan, not the pipeline, so it stays true while waiting to reconnect.
    return plan.kind == plan_kind::record && media == candidate;
}
