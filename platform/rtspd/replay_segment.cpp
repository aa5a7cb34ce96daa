#include "replay_segment.h"

#include <cmath>
#include <memory>

#include "replay_clock_range.h"

namespace {

// Beyond this many seconds a time cannot name a frame of any recording, and
// the library's nanoseconds would overflow long before its clock does.
constexpr double max_seconds = 1e9;

// A time the library can turn into nanoseconds without overflowing.
bool bounded(const GstRTSPTime &time)
{
    if (time.type == GST_RTSP_TIME_NOW || time.type == GST_RTSP_TIME_END)
        return true;
    return time.type == GST_RTSP_TIME_SECONDS && std::isfinite(time.seconds) && time.seconds >= 0 &&
           time.seconds <= max_seconds;
}

gboolean to_npt(GstRTSPTimeRange *range, const replay_media_span &span)
{
    switch (range->unit)
    {
    case GST_RTSP_RANGE_NPT:
        return TRUE;
    case GST_RTSP_RANGE_CLOCK:
        return span.timeline && replay_clock_range_to_npt(range, *span.timeline);
    default:
        // The smpte units: the library's own conversion, as its media does.
        return gst_rtsp_range_convert_units(range, GST_RTSP_RANGE_NPT);
    }
}

} // namespace

replay_status replay_range_segment(const char *text, const replay_media_span &span, replay_segment *segment)
{
    GstRTSPTimeRange *parsed = nullptr;
    if (gst_rtsp_range_parse(text, &parsed) != GST_RTSP_OK)
        return REPLAY_STATUS_BAD_REQUEST;
    const std::unique_ptr<GstRTSPTimeRange, decltype(&gst_rtsp_range_free)> range(parsed, gst_rtsp_range_free);
    if (!to_npt(range.get(), span) || !bounded(range->min) || !bounded(range->max))
        return REPLAY_STATUS_INVALID_RANGE;
    GstClockTime start = GST_CLOCK_TIME_NONE, stop = GST_CLOCK_TIME_NONE;
    if (!gst_rtsp_range_get_times(range.get(), &start, &stop))
        return REPLAY_STATUS_INVALID_RANGE;
    // The library seeks from where the media stands when the range names no start.
    if (!GST_CLOCK_TIME_IS_VALID(start) || range->min.type == GST_RTSP_TIME_END)
        start = span.position_ns > 0 ? static_cast<GstClockTime>(span.position_ns) : 0;
    if (span.duration_ns < 0 || start >= static_cast<GstClockTime>(span.duration_ns))
        return REPLAY_STATUS_INVALID_RANGE;
    if (GST_CLOCK_TIME_IS_VALID(stop) && stop <= start)
        return REPLAY_STATUS_INVALID_RANGE;
    *segment = replay_segment{start, stop};
    return REPLAY_STATUS_OK;
}
