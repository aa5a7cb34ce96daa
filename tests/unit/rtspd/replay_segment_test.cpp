// The segment a PLAY's Range leads to, as the library computes it: ranges
// whose text looks fine but whose segment is empty, reversed, past the end
// or beyond the clock must be refused, since the library aborts on them.
#include <gtest/gtest.h>

#include "replay_segment.h"

namespace {

// 2026-12-24T08:00:00Z, and a recording of 60 s from then.
constexpr gint64 start_us = G_GINT64_CONSTANT(1798099200000000);
constexpr GstClockTime second = GST_SECOND;
constexpr GstClockTime open_end = GST_CLOCK_TIME_NONE;
constexpr gint64 minute_ns = 60 * GST_SECOND;

const replay_media_span from_start{start_us, minute_ns, -1};
const replay_media_span at_thirty{start_us, minute_ns, 30 * GST_SECOND};
const replay_media_span unstamped{std::nullopt, minute_ns, -1};
const replay_media_span unknown_length{start_us, -1, -1};

struct segment_case
{
    const char *range;
    const replay_media_span &span;
    replay_status expected;
    replay_segment segment; // when expected is OK
};

void check(const segment_case &c)
{
    SCOPED_TRACE(c.range);
    replay_segment segment{0, 0};
    ASSERT_EQ(replay_range_segment(c.range, c.span, &segment), c.expected);
    if (c.expected != REPLAY_STATUS_OK)
        return;
    EXPECT_EQ(segment.start, c.segment.start);
    EXPECT_EQ(segment.stop, c.segment.stop);
}

TEST(ReplaySegment, RangesThatPlayGiveTheLibrarysSegment)
{
    const segment_case cases[] = {
        {"npt=0-", from_start, REPLAY_STATUS_OK, {0, open_end}},
        {"npt=10.5-20", from_start, REPLAY_STATUS_OK, {10 * second + second / 2, 20 * second}},
        {"npt=0:00:01-0:00:02", from_start, REPLAY_STATUS_OK, {second, 2 * second}},
        // Without a start the library goes on from where the media stands.
        {"npt=-20", from_start, REPLAY_STATUS_OK, {0, 20 * second}},
        {"npt=-40", at_thirty, REPLAY_STATUS_OK, {30 * second, 40 * second}},
        {"npt=now-", at_thirty, REPLAY_STATUS_OK, {30 * second, open_end}},
        {"clock=20261224T080001Z-", from_start, REPLAY_STATUS_OK, {second, open_end}},
        {"clock=20261224T080001Z-20261224T080002Z", from_start, REPLAY_STATUS_OK, {second, 2 * second}},
        // From before the recording: from its beginning.
        {"clock=20261224T070000Z-20261224T080002Z", from_start, REPLAY_STATUS_OK, {0, 2 * second}},
        {"smpte=0:00:01-0:00:02", from_start, REPLAY_STATUS_OK, {second, 2 * second}},
        {"smpte=0:00:59-", from_start, REPLAY_STATUS_OK, {59 * second, open_end}},
    };
    for (const auto &c : cases)
        check(c);
}

TEST(ReplaySegment, EmptyReversedLateAndOverflowingSegmentsAreRefused)
{
    const segment_case cases[] = {
        // Both ends fall into one nanosecond of the library's clock.
        {"npt=0-0.0000000001", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"npt=1.0000000001-1.0000000002", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"npt=3-3.0000000001", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"clock=20261224T080001Z-20261224T080001.0000000001Z", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"smpte=0:00:01-0:00:01", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        // Reversed, also against where the media stands.
        {"npt=20-10", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"npt=-20", at_thirty, REPLAY_STATUS_INVALID_RANGE, {}},
        {"npt=-30", at_thirty, REPLAY_STATUS_INVALID_RANGE, {}},
        {"smpte=0:00:02-0:00:01", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        // Wholly before the recording: an end at its beginning.
        {"clock=20261224T070000Z-20261224T075959Z", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        // At or after the end.
        {"npt=60-", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"clock=20261224T080100Z-", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"smpte=0:01:00-", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        // Beyond what the clock holds in nanoseconds.
        {"npt=0-99999999999999999999", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        {"clock=20261224T080000Z-99991231T235959Z", from_start, REPLAY_STATUS_INVALID_RANGE, {}},
        // Nothing to measure against.
        {"clock=20261224T080001Z-", unstamped, REPLAY_STATUS_INVALID_RANGE, {}},
        {"npt=0-", unknown_length, REPLAY_STATUS_INVALID_RANGE, {}},
        // What the library does not parse.
        {"npt", from_start, REPLAY_STATUS_BAD_REQUEST, {}},
        {"clock=x-", from_start, REPLAY_STATUS_BAD_REQUEST, {}},
        {"frames=1-", from_start, REPLAY_STATUS_BAD_REQUEST, {}},
    };
    for (const auto &c : cases)
        check(c);
}

} // namespace
