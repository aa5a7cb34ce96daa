// One recording job's life in the recorder: its plan, its pipeline when it
// records, the wait before it connects again after a failure, and the state
// the jobs' state file shows. Lives on the main loop's thread.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "job_pipeline.h"
#include "job_plan.h"
#include "reconnect_backoff.h"
#include "kept_segments.h"
#include "recorder_files.h"

struct runner_settings
{
    GstClockTime segment_length = 60 * GST_SECOND;
    // A camera that delivers no frame for this long is taken for gone.
    gint64 silence_us = 10 * G_USEC_PER_SEC;
};

class job_runner
{
  public:
    // state_changed is called whenever state() changes.
    job_runner(std::string token, runner_settings settings, std::function<void()> state_changed);
    ~job_runner();

    job_runner(const job_runner &) = delete;
    job_runner &operator=(const job_runner &) = delete;

    // Takes the job as the files say now. A plan other than the one it runs
    // ends its pipeline (the segment closes) and starts the new one; media is
    // the recording's, with record.
    void apply(const recording_job &job, const job_plan &plan, kept_segments *media);

    // Once a second: connects when its wait is over, takes a silent camera
    // for gone, lists how far the open segment has been written.
    void tick();

    // Ends its pipeline, closing the open segment.
    void stop();

    // Whether it writes into media now.
    bool records_into(const kept_segments *media) const;

    const recorder_job_state &state() const { return shown; }

  private:
    void connect();
    void on_failure(const stream_failure &failure);
    void show(const char *state, const char *receiver_state, const std::string &error);

    runner_settings settings;
    std::function<void()> state_changed;
    recorder_job_state shown;
    job_plan plan;
    kept_segments *media = nullptr;
    std::unique_ptr<job_pipeline> pipeline;
    bool delivered = false; // the pipeline has had a frame
    gint64 retry_at_us = 0; // monotonic
    reconnect_backoff backoff;
};
