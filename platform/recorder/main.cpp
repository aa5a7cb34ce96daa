// recorderd: the device's recorder. Runs every Active recording job of the
// jobs file on GStreamer, each pulling its receiver's RTSP stream into its
// recording's media as Matroska segments, without transcoding; follows the
// jobs, receivers and recordings files as they change.
#include <gst/gst.h>
#include <unistd.h>

#include <cstdio>

#include "device_root.h"
#include "receivers.h"
#include "recorder.h"
#include "recorder_files.h"
#include "recorder_options.h"
#include "recording_jobs.h"
#include "recordings.h"
#include "stop_signals.h"

namespace {

// How often the files are looked at and the open segments' ends listed.
constexpr guint tick_ms = 1000;
// How long stopping waits for the pipelines to end in the background.
constexpr gint64 stop_wait_us = 5 * G_USEC_PER_SEC;

int fail(const GError *error, int status = 1)
{
    fprintf(stderr, "recorderd: %s\n", error->message);
    return status;
}

gboolean on_tick(gpointer data)
{
    static_cast<recorder *>(data)->tick();
    return G_SOURCE_CONTINUE;
}

// The pipelines end in GStreamer's threads: they are waited for, so that
// every camera hears its TEARDOWN and every file is closed.
void wait_for_pipelines()
{
    const gint64 give_up = g_get_monotonic_time() + stop_wait_us;
    while (job_pipeline::stopping_count() > 0 && g_get_monotonic_time() < give_up)
    {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10 * 1000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    recorder_options options;
    g_autoptr(GError) error = nullptr;
    if (!recorder_options_parse(&argc, &argv, &options, &error))
        return fail(error, 2);
    // Before GStreamer starts a thread.
    if (!stop_signals_block(&error))
        return fail(error);
    device_root_set(options.root.c_str());
    const int lock = recorder_lock_take(&error);
    if (lock < 0)
    {
        if (g_error_matches(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_RUNNING))
            fprintf(stderr, "recorderd: another recorderd runs on the device root %s\n", options.root.c_str());
        return fail(error);
    }
    gst_init(nullptr, nullptr);

    recorder_settings settings;
    settings.runner.segment_length = options.segment_seconds * GST_SECOND;
    settings.max_disk_usage = options.max_disk_usage;
    settings.recordings_path = recordings_default_config_path;
    settings.jobs_path = recording_jobs_default_config_path;
    settings.receivers_path = receivers_default_config_path;
    recorder running(settings);

    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    if (!stop_signals_watch([](gpointer data) { g_main_loop_quit(static_cast<GMainLoop *>(data)); }, loop, &error))
        return fail(error);
    running.tick();
    g_timeout_add(tick_ms, on_tick, &running);
    g_message("recording the device's jobs (segments of at most %u s)", options.segment_seconds);
    g_main_loop_run(loop);

    g_message("stopping: every segment closes");
    running.stop();
    wait_for_pipelines();
    close(lock);
    return 0;
}
