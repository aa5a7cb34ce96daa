// Why a job's pipeline stopped, in the few words a job's state shows: never
// GStreamer's debug text, which may name addresses and paths.
#pragma once

#include <gst/gst.h>

#include <string>

// Where the error came from: the camera's side (the RTSP source, the
// depayloader, the parser) or the writing of the segment (muxer, file).
enum class failure_side
{
    camera,
    writer,
};

struct stream_failure
{
    std::string reason;
    bool disk_full = false;
};

// The failure of an error message's GError raised on side; debug, its debug
// text (may be NULL), only tells a camera that does not answer in time from
// one whose connection broke.
stream_failure stream_failure_of(const GError *error, const char *debug, failure_side side);
