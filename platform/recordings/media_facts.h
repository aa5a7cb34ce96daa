// What a recording's media holds: how long it plays and its tracks, as
// GStreamer's discoverer finds them in a file, or as the recorder's segments
// list says of what it recorded. Learnt once per file identity by the
// media index (media_index.h); the discoverer runs in a probe process of its
// own (media_probe), so the asking process never loads GStreamer's plugins.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

enum class media_track_type
{
    video,
    audio,
    other,
};

struct media_track
{
    media_track_type type;
    std::string codec; // "H264", "MPEG4", "JPEG", ... ; the caps' name when none of these
    int width;         // video only, else 0
    int height;
    double frame_rate; // frames per second, 0 when unknown or variable
    int bitrate;       // bits per second, 0 when unknown
};

struct media_facts
{
    gint64 duration_us; // 0 when unknown
    std::vector<media_track> tracks;
    // UTC of the first frame (µs since the epoch) when the media itself says
    // it, as a recorded segments list does; a file's start is configured.
    std::optional<gint64> start_us = std::nullopt;
};
