/*
 * Converts both ends of a parsed RTSP range in place between wall-clock dates and offsets in
 * seconds, with a replay_timeline as the map between the two. The public converters check the
 * range's unit, hand each end to a helper and change the unit last. replay_rtspsrc_range_meant
 * parses a text, decides whether its times belong to the other unit, and sends it through the same
 * converters with a timeline that starts in 1900. No state is kept between calls.
 */
#include "replay_clock_range.h"

#include <cmath>
#include <memory>

namespace {

// Seconds from the NTP epoch (1900) to the Unix epoch (1970).
constexpr double ntp_unix_offset_seconds = 2208988800.0;

// Past this many seconds from any start an offset names no date GDateTime holds.
constexpr double max_offset_seconds = 1e12;

gboolean utc_to_offset(GstRTSPTime *time, const GstRTSPTime2 *date, const replay_timeline &timeline)
{
    // An open end or "now" means the same in both units and stays as it is; a plain seconds value
    // has no place in a clock range and fails.
    if (time->type != GST_RTSP_TIME_UTC)
        return time->type == GST_RTSP_TIME_END || time->type == GST_RTSP_TIME_NOW;
    g_autoptr(GDateTime) midnight = g_date_time_new_utc(static_cast<gint>(date->year), static_cast<gint>(date->month),
                                                        static_cast<gint>(date->day), 0, 0, 0);
    // GLib answers NULL for a date such as 30 February. The bound also keeps the microseconds
    // below within gint64: 1e12 s is 1e18 us, and the limit is about 9.2e18.
    if (midnight == nullptr || !std::isfinite(time->seconds) || std::fabs(time->seconds) > max_offset_seconds)
        return FALSE;
    const double unix_time = static_cast<double>(g_date_time_to_unix(midnight)) + time->seconds;
    const gint64 offset_us = timeline.offset_of(static_cast<gint64>(std::llround(unix_time * G_USEC_PER_SEC)));
    time->type = GST_RTSP_TIME_SECONDS;
    time->seconds = MAX(static_cast<double>(offset_us) / G_USEC_PER_SEC, 0.0);
    return TRUE;
}

gboolean offset_to_utc(GstRTSPTime *time, GstRTSPTime2 *date, const replay_timeline &timeline)
{
    if (time->type != GST_RTSP_TIME_SECONDS)
        return time->type == GST_RTSP_TIME_END || time->type == GST_RTSP_TIME_NOW;
    if (!std::isfinite(time->seconds) || std::fabs(time->seconds) > max_offset_seconds)
        return FALSE;
    const gint64 clock_us = timeline.clock_of(static_cast<gint64>(std::llround(time->seconds * G_USEC_PER_SEC)));
    const double unix_time = static_cast<double>(clock_us) / G_USEC_PER_SEC;
    // Rounding down, not towards zero, keeps the fraction positive before 1970: -0.25 gives -1, so
    // 23:59:59 on the last day of 1969, plus 0.75.
    const double whole = std::floor(unix_time);
    // GDateTime names years 1 to 9999 only.
    if (!std::isfinite(whole) || whole < -62135596800.0 || whole > 253402300799.0)
        return FALSE;
    g_autoptr(GDateTime) at = g_date_time_new_from_unix_utc(static_cast<gint64>(whole));
    if (at == nullptr)
        return FALSE;
    date->year = static_cast<guint>(g_date_time_get_year(at));
    date->month = static_cast<guint>(g_date_time_get_month(at));
    date->day = static_cast<guint>(g_date_time_get_day_of_month(at));
    time->type = GST_RTSP_TIME_UTC;
    time->seconds = g_date_time_get_hour(at) * 3600.0 + g_date_time_get_minute(at) * 60.0 +
                    g_date_time_get_second(at) + (unix_time - whole);
    return TRUE;
}

} // namespace

gboolean replay_clock_range_to_npt(GstRTSPTimeRange *range, const replay_timeline &timeline)
{
    if (range->unit != GST_RTSP_RANGE_CLOCK)
        return FALSE;
    // The ends are rewritten one after the other, so a failure at max leaves min already converted
    // under the old unit: after FALSE the range is not to be used.
    if (!utc_to_offset(&range->min, &range->min2, timeline) || !utc_to_offset(&range->max, &range->max2, timeline))
        return FALSE;
    range->unit = GST_RTSP_RANGE_NPT;
    return TRUE;
}

gboolean replay_npt_range_to_clock(GstRTSPTimeRange *range, const replay_timeline &timeline)
{
    if (range->unit != GST_RTSP_RANGE_NPT)
        return FALSE;
    if (!offset_to_utc(&range->min, &range->min2, timeline) || !offset_to_utc(&range->max, &range->max2, timeline))
        return FALSE;
    range->unit = GST_RTSP_RANGE_CLOCK;
    return TRUE;
}

gchar *replay_rtspsrc_range_meant(const char *text)
{
    GstRTSPTimeRange *parsed = nullptr;
    if (text == nullptr || gst_rtsp_range_parse(text, &parsed) != GST_RTSP_OK)
        return nullptr;
    const std::unique_ptr<GstRTSPTimeRange, decltype(&gst_rtsp_range_free)> range(parsed, gst_rtsp_range_free);
    // The type a written-out time has in this unit; an open end or "now" has another.
    const GstRTSPTimeType given = range->unit == GST_RTSP_RANGE_NPT ? GST_RTSP_TIME_SECONDS : GST_RTSP_TIME_UTC;
    // rtspsrc always names the start; the library parses no clock range without one.
    const bool min_given = range->min.type == given, max_given = range->max.type == given;
    // Nor has a clock range a "now" to end at.
    if (!min_given || range->max.type == GST_RTSP_TIME_NOW)
        return nullptr;
    // Every time the range gives lies on one side of 1970: npt seconds past
    // it, or clock dates before it.
    const auto on_that_side = [&](const GstRTSPTime &time, const GstRTSPTime2 &date) {
        return range->unit == GST_RTSP_RANGE_NPT ? time.seconds >= ntp_unix_offset_seconds : date.year < 1970;
    };
    if (!on_that_side(range->min, range->min2) || (max_given && !on_that_side(range->max, range->max2)))
        return nullptr;
    // Taken as a timeline that starts in 1900, so one second past midnight on 1 January 1900
    // becomes npt 1.
    const gint64 ntp_epoch_us = -static_cast<gint64>(ntp_unix_offset_seconds) * G_USEC_PER_SEC;
    const gboolean converted = range->unit == GST_RTSP_RANGE_NPT ? replay_npt_range_to_clock(range.get(), ntp_epoch_us)
                                                                 : replay_clock_range_to_npt(range.get(), ntp_epoch_us);
    return converted ? gst_rtsp_range_to_string(range.get()) : nullptr;
}
