// Playing a recording the device recorded: its segments, as listed when the
// media is made, one after the other as one media (splitmuxsrc), the gaps
// between them left out of its timeline. Each frame's ONVIF timestamp is
// its time of recording, worked out from its segment's start; the first
// packet after a gap carries the D bit.
//
// splitmuxsrc (1.22) opens every segment it is given when the media is made
// and keeps each open, with two threads, for the media's life: a media
// plays the latest replay_recorded_segments_max segments, so that no
// session of a long recording can take the process's threads.
#pragma once

#include <gst/gst.h>

#include "replay_recording.h"

inline constexpr std::size_t replay_recorded_segments_max = 128;

// The launch text that demuxes the segments up to the parser named "parser",
// its source named "media".
extern const char replay_recorded_demuxing[];

// Gives element (built from replay_recorded_demuxing and the payloader with
// its stamp) the segments of target (the latest
// replay_recorded_segments_max), opened now inside the device root, and the
// timeline they make. FALSE with a RECORDINGS_ERROR when a segment cannot
// be opened.
gboolean replay_recorded_media_prepare(GstElement *element, const replay_recording &target, GError **error);
