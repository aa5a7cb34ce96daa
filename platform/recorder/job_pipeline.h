// One job's GStreamer pipeline: the camera's RTSP stream over TCP, its H.264
// depayloaded and parsed, written as the camera sent it into Matroska
// segments of a bounded length, each starting on a key frame. Every frame
// goes to the file as it arrives (an unbuffered file sink) in clusters of
// about a second, so that what was written plays whatever ends the process.
//
// Lives on the main loop's thread: every callback comes from its bus watch,
// never from a streaming thread.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "stream_failure.h"

struct pipeline_camera
{
    std::string uri; // without userinfo
    std::optional<std::string> user;
    std::optional<std::string> password;
};

struct pipeline_segment
{
    std::string name; // its file name in the folder
    gint64 start_us = 0; // wall clock of its first frame
    gint64 end_us = 0;   // wall clock of the end of the last frame written
    gint width = 0;      // 0 when unknown
    gint height = 0;
    gdouble frame_rate = 0;
};

struct pipeline_events
{
    std::function<void()> connected; // the first frame arrived
    std::function<void(const pipeline_segment &)> opened;
    std::function<void(const pipeline_segment &)> closed;
    // The pipeline has stopped; a segment it had open was closed before.
    std::function<void(const stream_failure &)> failed;
};

struct pipeline_setup
{
    pipeline_camera camera;
    std::string folder; // host path of the recording's media folder
    GstClockTime segment_length = 60 * GST_SECOND;
    // The first segment starts after this wall-clock time (the end of the
    // recording's last segment): a clock stepped back cannot reorder names.
    gint64 start_after_us = 0;
};

struct pipeline_shared;

class job_pipeline
{
  public:
    // Starts connecting. nullptr with error set when the pipeline cannot be
    // made (an element missing).
    static std::unique_ptr<job_pipeline> start(const pipeline_setup &setup, pipeline_events events, GError **error);

    // Stops as stop() does, without calling closed.
    ~job_pipeline();

    job_pipeline(const job_pipeline &) = delete;
    job_pipeline &operator=(const job_pipeline &) = delete;

    // The segment being written, its end as far as written now.
    std::optional<pipeline_segment> open_segment() const;

    // Monotonic time of the last frame, or of the start before one came.
    gint64 last_frame_us() const;

    // Closes the open segment (closed is called for it) and ends the
    // pipeline in the background; no callback comes after it.
    void stop();

    // Pipelines still ending in the background.
    static guint stopping_count();

  private:
    explicit job_pipeline(std::shared_ptr<pipeline_shared> shared);
    std::shared_ptr<pipeline_shared> shared;
};
