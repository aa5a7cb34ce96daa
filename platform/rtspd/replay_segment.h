// The segment of the media a PLAY's Range makes the library seek to, worked
// out as the library works it out: its own range parser and unit
// conversion, then nanoseconds of its clock. The library (1.22.0) aborts the
// process when that segment is empty or reversed, or starts at or after the
// media's end, whatever the text said: "npt=0-0.0000000001" looks like a
// range but is a segment of no nanosecond. Pure, so that it can be fuzzed.
#pragma once

#include <gst/gst.h>

#include <optional>

#include "replay_request.h"

// What the segment is measured against.
struct replay_media_span
{
    std::optional<replay_timeline> timeline; // where the media lies on the clock; none when unknown
    gint64 duration_ns;             // < 0 when unknown
    // Where a range without a start begins: the media's position; < 0 when
    // unknown, which counts as its beginning.
    gint64 position_ns;
};

struct replay_segment
{
    GstClockTime start;
    GstClockTime stop; // GST_CLOCK_TIME_NONE: to the media's end
};

// The segment a Range header's value (not NULL) leads to, in *segment when
// it is one the library plays: 400 when the library cannot parse the value,
// 457 for one it cannot convert (a clock range of a recording without start
// time), for a time too large for its clock, and for an empty or reversed
// segment or one starting at or after the end of the media (or of a media of
// unknown length).
replay_status replay_range_segment(const char *range, const replay_media_span &span, replay_segment *segment);
