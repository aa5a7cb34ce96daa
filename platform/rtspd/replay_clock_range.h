// Wall-clock ("clock=") ranges and npt ranges of one recording map onto each
// other by the recording's start time. Pure, so that the check of a PLAY's
// range and the media convert alike, and a fuzzer can take it whole.
#pragma once

#include <gst/rtsp/gstrtsprange.h>

// Rewrites a clock range as an npt range, as offsets from start_us (UTC of
// the first frame, µs since the Unix epoch); a time before the start becomes
// the start. FALSE when the range is not a clock range or names no real date.
gboolean replay_clock_range_to_npt(GstRTSPTimeRange *range, gint64 start_us);

// Rewrites an npt range as a clock range. FALSE when the range is not an npt
// range or a time falls outside what a date can name.
gboolean replay_npt_range_to_clock(GstRTSPTimeRange *range, gint64 start_us);
