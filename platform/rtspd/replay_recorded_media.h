// Playing a recording the device recorded: its segments, as listed when the
// media is made, one after the other as one media (replay_segments_source.h),
// the gaps between them left out of its timeline. Each frame's ONVIF
// timestamp is its time of recording, worked out from its segment's start;
// the first packet after a gap carries the D bit.
#pragma once

#include <gst/gst.h>

#include "replay_recording.h"

// The launch text that demuxes the segments up to the parser named "parser",
// its source named "media".
extern const char replay_recorded_demuxing[];

// Gives element (built from replay_recorded_demuxing and the payloader with
// its stamp) the segments of target, each opened inside the device root when
// it begins to play, and the timeline they make.
void replay_recorded_media_prepare(GstElement *element, const replay_recording &target);
