// Any text as the query, Range, Scale and Speed of a PLAY (lines of the
// input): rtspd's checks answer without crashing, and every range they let
// through is one the library parses, and converts to a segment of
// nanoseconds that is not empty and starts inside the recording, the
// property that keeps the library from aborting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gst/rtsp/gstrtsprange.h>

#include "replay_clock_range.h"
#include "replay_request.h"
#include "replay_segment.h"

namespace {

constexpr gint64 start_us = G_GINT64_CONSTANT(1798099200000000);
constexpr gint64 duration_ns = G_GINT64_CONSTANT(60000000000);

constexpr gint64 position_ns = G_GINT64_CONSTANT(30000000000);

// The library's own way from the text to nanoseconds, as its media takes it.
void check_passed_range(const std::string &text, const replay_media_span &span, const replay_segment &segment)
{
    GstRTSPTimeRange *range = nullptr;
    if (gst_rtsp_range_parse(text.c_str(), &range) != GST_RTSP_OK)
        abort();
    const gboolean converted = range->unit == GST_RTSP_RANGE_NPT     ? TRUE
                               : range->unit == GST_RTSP_RANGE_CLOCK ? replay_clock_range_to_npt(range, start_us)
                                                                     : gst_rtsp_range_convert_units(range,
                                                                                                    GST_RTSP_RANGE_NPT);
    GstClockTime min = GST_CLOCK_TIME_NONE, max = GST_CLOCK_TIME_NONE;
    if (!converted || !gst_rtsp_range_get_times(range, &min, &max))
        abort();
    const bool from_position = !GST_CLOCK_TIME_IS_VALID(min) || range->min.type == GST_RTSP_TIME_END;
    const GstClockTime start = from_position ? static_cast<GstClockTime>(MAX(span.position_ns, 0)) : min;
    if (segment.start != start || segment.stop != max || start >= static_cast<GstClockTime>(duration_ns) ||
        (GST_CLOCK_TIME_IS_VALID(max) && max <= start))
        abort();
    gst_rtsp_range_free(range);
}

void check_checked_range(const std::string &text)
{
    replay_segment ignored{};
    replay_range_segment(text.c_str(), replay_media_span{std::nullopt, -1, -1}, &ignored);
    if (replay_check_range(text.c_str(), replay_window{start_us, duration_ns}) != REPLAY_STATUS_OK)
        return;
    for (const gint64 position : {G_GINT64_CONSTANT(-1), position_ns})
    {
        const replay_media_span span{start_us, duration_ns, position};
        replay_segment segment{};
        if (replay_range_segment(text.c_str(), span, &segment) == REPLAY_STATUS_OK)
            check_passed_range(text, span, segment);
    }
}

// What rtspsrc's ranges are read as is checked as any range is, and parses.
void check_range(const std::string &text)
{
    check_checked_range(text);
    g_autofree gchar *meant = replay_rtspsrc_range_meant(text.c_str());
    if (meant == nullptr)
        return;
    GstRTSPTimeRange *range = nullptr;
    if (gst_rtsp_range_parse(meant, &range) != GST_RTSP_OK)
        abort();
    gst_rtsp_range_free(range);
    check_checked_range(meant);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; i++)
    {
        if (data[i] == '\n' && lines.size() < 4)
            lines.emplace_back();
        else if (data[i] != '\0')
            lines.back() += static_cast<char>(data[i]);
    }
    lines.resize(4);

    const replay_query query = replay_query_parse(lines[0].c_str());
    if (query.session_timeout && *query.session_timeout > replay_session_timeout_max)
        abort();
    const replay_control_split split = replay_split_control(lines[0].c_str());
    if (split.query.size() + split.control.size() > lines[0].size())
        abort();

    check_range(lines[1]);
    replay_check_range(lines[1].c_str(), replay_window{std::nullopt, -1});
    replay_check_rate(lines[2].c_str());
    replay_check_rate(lines[3].c_str());
    return 0;
}
