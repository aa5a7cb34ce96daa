// Wall-clock ("clock=") ranges and npt ranges of one recording map onto each
// other by the recording's timeline (replay_timeline.h). Pure, so that the check of a PLAY's
// range and the media convert alike, and a fuzzer can take it whole.
#pragma once

#include <gst/rtsp/gstrtsprange.h>

#include "replay_timeline.h"

// Rewrites a clock range as an npt range, as offsets into the timeline (a
// file's: from its first frame's UTC); a time before the start becomes the
// start, one in a gap the start of the data after it. FALSE when the range
// is not a clock range or names no real date.
gboolean replay_clock_range_to_npt(GstRTSPTimeRange *range, const replay_timeline &timeline);

// Rewrites an npt range as a clock range. FALSE when the range is not an npt
// range or a time falls outside what a date can name.
gboolean replay_npt_range_to_clock(GstRTSPTimeRange *range, const replay_timeline &timeline);

// rtspsrc measures its segment by the SDP's first range: a clock range as
// seconds since 1900. Outside its ONVIF mode it asks for those seconds as
// npt ("npt=3991370400-"); in it, a segment of npt seconds comes back as
// clock times in 1900 ("clock=19000101T000001Z-"), as GStreamer's own ONVIF
// client example also asks. No recording is seventy years long and none
// began before 1970, so both mean the other unit: an npt range whose times
// lie past 1970 counted from 1900 is those wall-clock times, and a clock
// range before 1970 is npt, counted from 1900. Answers the range meant,
// newly allocated, or NULL when the text is neither (or names no start:
// rtspsrc always does).
gchar *replay_rtspsrc_range_meant(const char *range);
