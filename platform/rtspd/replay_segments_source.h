// The source of a recording the device recorded: its segments, as listed
// when the media is made, played one at a time as one stream in TIME whose
// positions are the recording's timeline (the gaps between segments left
// out). Only the segment playing is open (one filesrc ! matroskademux, one
// streaming thread), so a recording of any number of segments costs what
// one does, and each segment's length comes from the list, not from
// measuring its file: the segment still being written plays as far as it
// is written when it is read, and the stream ends there.
//
// It answers DURATION and SEEKING from the timeline and seeks itself: a
// flushing SEEK in TIME opens the segment the target falls in and seeks
// the demuxer to the offset within it.
#pragma once

#include <gst/gst.h>

#include "replay_recording.h"
#include "replay_timeline.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_SEGMENTS_SOURCE (replay_segments_source_get_type())
G_DECLARE_FINAL_TYPE(ReplaySegmentsSource, replay_segments_source, REPLAY, SEGMENTS_SOURCE, GstBin)

// The name the element is registered under, for launch text.
#define REPLAY_SEGMENTS_SOURCE_NAME "replaysegmentssrc"

// Registers the element (once, from any thread).
void replay_segments_source_register(void);

G_END_DECLS

// The timeline of segments (at least one), each stretch one segment.
replay_timeline replay_segments_timeline(const std::vector<recorded_segment> &segments);

// Gives the source (in NULL state) what it plays: target's segments, each
// opened inside the device root when it begins to play.
void replay_segments_source_set_recording(ReplaySegmentsSource *self, const replay_recording &target);
