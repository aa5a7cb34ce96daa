// A recording's timeline: wall-clock times and media offsets map onto each
// other over stretches of data with gaps between them, and PLAY's clock
// ranges and the media's SDP range go through it.
#include <gtest/gtest.h>

#include <memory>

#include "replay_clock_range.h"
#include "replay_request.h"
#include "replay_timeline.h"

namespace {

constexpr gint64 second_us = G_USEC_PER_SEC;
// 2027-01-04T20:00:00Z
constexpr gint64 begin_us = G_GINT64_CONSTANT(1799092800) * second_us;

// Two seconds, two more right after, a gap of five, two more: eleven
// seconds of clock, six of data.
const replay_timeline recorded({{begin_us, 2 * second_us},
                                {begin_us + 2 * second_us, 2 * second_us},
                                {begin_us + 9 * second_us, 2 * second_us}});

struct mapping_case
{
    double clock_seconds; // after begin_us
    double offset_seconds;
};

gint64 us(double seconds)
{
    return static_cast<gint64>(seconds * second_us);
}

TEST(ReplayTimeline, ClockTimesPlayAtTheirOffsets)
{
    const mapping_case cases[] = {
        {0, 0},       {1.5, 1.5}, {2, 2},  {3.2, 3.2}, // data, across a boundary without gap
        {-10, 0},                                     // before the recording: its start
        {4, 4},       {6, 4},     {8.9, 4},            // the gap: the data after it
        {9, 4},       {10.5, 5.5},                     // the last stretch
        {11, 6},      {12, 7},                         // past the end: as far past the media's
    };
    for (const mapping_case &c : cases)
    {
        SCOPED_TRACE(c.clock_seconds);
        EXPECT_EQ(recorded.offset_of(begin_us + us(c.clock_seconds)), us(c.offset_seconds));
    }
}

TEST(ReplayTimeline, OffsetsLieAtTheirClockTimes)
{
    const mapping_case cases[] = {
        {0, 0}, {1.5, 1.5}, {2, 2}, {3.96, 3.96}, // data
        {9, 4}, {10.5, 5.5},                      // after the gap
        {12, 7},                                  // frames written after the media was made
        {-1, -1},                                 // before the media
    };
    for (const mapping_case &c : cases)
    {
        SCOPED_TRACE(c.offset_seconds);
        EXPECT_EQ(recorded.clock_of(us(c.offset_seconds)), begin_us + us(c.clock_seconds));
    }
}

TEST(ReplayTimeline, AFrameAHairBeforeItsSegmentIsItsFirst)
{
    const gint64 near = 5000;
    // Measured a millisecond short, the third stretch's first frame.
    EXPECT_EQ(recorded.stretch_of(us(3.999), near), 2u);
    EXPECT_EQ(recorded.clock_of(us(3.999), near), begin_us + 9 * second_us);
    // The last frame before it, 40 ms earlier, stays where it was.
    EXPECT_EQ(recorded.stretch_of(us(3.96), near), 1u);
    EXPECT_EQ(recorded.clock_of(us(3.96), near), begin_us + us(3.96));
}

TEST(ReplayTimeline, GapsAreTheTimeBetweenStretches)
{
    const gint64 gap = 100000;
    EXPECT_FALSE(recorded.follows_gap(0, gap));
    EXPECT_FALSE(recorded.follows_gap(1, gap)); // right after the first
    EXPECT_TRUE(recorded.follows_gap(2, gap));
    EXPECT_FALSE(recorded.follows_gap(3, gap));
    // Within the allowance: no gap.
    const replay_timeline close({{0, second_us}, {second_us + gap, second_us}});
    EXPECT_FALSE(close.follows_gap(1, gap));
}

TEST(ReplayTimeline, AFilePlaysOneStretchFromItsStart)
{
    const replay_timeline file(begin_us);
    EXPECT_EQ(file.offset_of(begin_us + 3600 * second_us), 3600 * second_us);
    EXPECT_EQ(file.offset_of(begin_us - second_us), 0);
    EXPECT_EQ(file.clock_of(90 * second_us), begin_us + 90 * second_us);
    EXPECT_EQ(file.start_us(), begin_us);
}

std::string converted(const char *text, bool to_npt)
{
    GstRTSPTimeRange *parsed = nullptr;
    if (gst_rtsp_range_parse(text, &parsed) != GST_RTSP_OK)
        return "unparsed";
    const std::unique_ptr<GstRTSPTimeRange, decltype(&gst_rtsp_range_free)> range(parsed, gst_rtsp_range_free);
    if (!(to_npt ? replay_clock_range_to_npt(range.get(), recorded) : replay_npt_range_to_clock(range.get(), recorded)))
        return "refused";
    g_autofree gchar *text_out = gst_rtsp_range_to_string(range.get());
    return text_out;
}

TEST(ReplayTimeline, RangesConvertOverTheGaps)
{
    const struct
    {
        const char *range;
        bool to_npt;
        const char *expected;
    } cases[] = {
        {"clock=20270104T200003.2Z-", true, "npt=3.2-"},
        {"clock=20270104T200006Z-20270104T200010Z", true, "npt=4-5"}, // from inside the gap
        {"clock=20270104T195900Z-", true, "npt=0-"},
        {"npt=0-6", false, "clock=20270104T200000Z-20270104T200011Z"}, // the SDP's: the span
        {"npt=4.5-", false, "clock=20270104T200009.5Z-"},
        {"npt=1e300-", false, "refused"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(converted(c.range, c.to_npt), c.expected);
    }
}

TEST(ReplayTimeline, PlayRangesAreCheckedAgainstTheData)
{
    const replay_window window{recorded, 6 * GST_SECOND};
    const struct
    {
        const char *range;
        replay_status expected;
    } cases[] = {
        {"clock=20270104T200003Z-", REPLAY_STATUS_OK},
        {"clock=20270104T200006Z-", REPLAY_STATUS_OK},  // in the gap: from the data after it
        {"clock=20270104T200010.5Z-", REPLAY_STATUS_OK}, // seven seconds of clock past the 6 s of data
        {"clock=20270104T200011Z-", REPLAY_STATUS_INVALID_RANGE},
        {"clock=20270104T200005Z-20270104T200008Z", REPLAY_STATUS_INVALID_RANGE}, // no data in it
        {"npt=5.5-", REPLAY_STATUS_OK},
        {"npt=6-", REPLAY_STATUS_INVALID_RANGE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(replay_check_range(c.range, window), c.expected);
    }
}

} // namespace
