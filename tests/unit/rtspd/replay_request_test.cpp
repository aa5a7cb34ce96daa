// rtspd's own checks of what clients send: the replay URI's query, the
// control part the library appends to it, and the Range, Scale and Speed of
// a PLAY, which must never reach the library when it would abort on them.
#include <gtest/gtest.h>

#include "replay_request.h"

namespace {

// 2026-12-24T08:00:00Z, and a recording of 60 s from then.
constexpr gint64 start_us = G_GINT64_CONSTANT(1798099200000000);
// Window lengths are counted in nanoseconds, while start_us is in microseconds; mixing the two
// would shift the end of a window a thousandfold.
constexpr gint64 second_ns = 1000000000;
// The window runs from its start up to, but not including, second 60: npt=0:00:59.9- still plays
// and npt=60- is refused. Table rows refer to this object instead of copying it, so it has to
// outlive them.
const replay_window minute{start_us, 60 * second_ns};

// Keys are matched whole and by case, in whatever order they come, and values are percent-decoded.
// A missing, empty or undecodable recording, like %zz or %00x, yields the empty string rather than
// an error, and so does a null query.
TEST(ReplayQuery, FindsTheRecordingTheSessionTimeoutAndTheStreamType)
{
    struct
    {
        const char *query;
        std::string recording;
        // Zero and "none given" are different answers: session_timeout=0 yields 0, while -1, PT30S
        // and an empty value yield no timeout at all. A number that is too large is still a
        // number, so 2147483648, which is 2^31, becomes the maximum instead of being dropped.
        std::optional<guint> timeout;
        // Rows that say nothing of the stream type rely on this default. The value must be exactly
        // "multicast": neither "Multicast" nor "multicast2" sets the flag.
        bool multicast = false;
    } const cases[] = {
        {"onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60", "Recording-1", 60},
        {"session_timeout=0&onvifreplayid=A", "A", 0},
        {"onvifreplayid=Front%20door&session_timeout=7", "Front door", 7},
        // What no RTSP Session header can carry is clamped.
        {"onvifreplayid=A&session_timeout=99999999999999999999999", "A", replay_session_timeout_max},
        {"onvifreplayid=A&session_timeout=2147483648", "A", replay_session_timeout_max},
        {"onvifreplayid=A&session_timeout=-1", "A", std::nullopt},
        {"onvifreplayid=A&session_timeout=PT30S", "A", std::nullopt},
        {"onvifreplayid=A&session_timeout=", "A", std::nullopt},
        // The first of a repeated key counts.
        {"onvifreplayid=A&onvifreplayid=B&session_timeout=5&session_timeout=9", "A", 5},
        {"onvifreplayid=", "", std::nullopt},
        {"onvifreplayid=%00x", "", std::nullopt},
        {"onvifreplayid=%zz", "", std::nullopt},
        {"ONVIFREPLAYID=A&xonvifreplayid=B&onvifreplayid", "", std::nullopt},
        {"", "", std::nullopt},
        {nullptr, "", std::nullopt},
        // The control part the library appends is not part of the last value.
        {"onvifreplayid=A&session_timeout=60/stream=0", "A", 60},
        {"onvifreplayid=A&session_timeout=60/", "A", 60},
        // Only GetReplayUri's multicast URIs stream to a group; the first streamtype counts.
        {"onvifreplayid=A&onvifreplayext=1&streamtype=multicast&session_timeout=60", "A", 60, true},
        {"onvifreplayid=A&streamtype=multicast/stream=0", "A", std::nullopt, true},
        {"onvifreplayid=A&streamtype=multicast&streamtype=unicast", "A", std::nullopt, true},
        {"onvifreplayid=A&streamtype=unicast&streamtype=multicast", "A", std::nullopt, false},
        {"onvifreplayid=A&streamtype=Multicast", "A", std::nullopt, false},
        {"onvifreplayid=A&streamtype=multicast2", "A", std::nullopt, false},
    };
    for (const auto &c : cases)
    {
        // All rows share the expectations below, so the trace is what tells which query failed.
        SCOPED_TRACE(c.query ? c.query : "(null)");
        const replay_query parsed = replay_query_parse(c.query);
        EXPECT_EQ(parsed.recording, c.recording);
        // An empty optional never equals one holding 0, so this also catches a parser that reports
        // an absent timeout as zero.
        EXPECT_EQ(parsed.session_timeout, c.timeout);
        EXPECT_EQ(parsed.multicast, c.multicast);
    }
}

// A control part counts only at the very end of the query, as "/stream=" followed by nothing but
// digits, or as a lone slash. A recording's name may contain slashes itself: a/b/stream=1 splits
// at its last slash and keeps a/b.
TEST(ReplayQuery, SplitsOffTheControlPart)
{
    struct
    {
        const char *query;
        const char *kept;
        // A lone trailing slash ends up in neither half: "onvifreplayid=A/" gives
        // "onvifreplayid=A" and an empty control. Joining the halves therefore does not always
        // give back what was asked.
        const char *control;
    } const cases[] = {
        {"onvifreplayid=A&session_timeout=60", "onvifreplayid=A&session_timeout=60", ""},
        {"onvifreplayid=A/stream=0", "onvifreplayid=A", "/stream=0"},
        {"onvifreplayid=A/stream=12", "onvifreplayid=A", "/stream=12"},
        {"onvifreplayid=A/", "onvifreplayid=A", ""},
        // Only the library's own control names are split off.
        {"onvifreplayid=a/b", "onvifreplayid=a/b", ""},
        {"onvifreplayid=A/stream=", "onvifreplayid=A/stream=", ""},
        {"onvifreplayid=A/stream=0x", "onvifreplayid=A/stream=0x", ""},
        {"onvifreplayid=a/b/stream=1", "onvifreplayid=a/b", "/stream=1"},
        {nullptr, "", ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.query ? c.query : "(null)");
        const replay_control_split split = replay_split_control(c.query);
        EXPECT_EQ(split.query, c.kept);
        EXPECT_EQ(split.control, c.control);
    }
}

// The expected status tells two refusals apart. BAD_REQUEST is for text that is not a range,
// INVALID_RANGE for a well-formed one that selects nothing playable. So npt=1:2:3- is an invalid
// range and not a bad request: it reads as 3600 + 120 + 3 = 3723 s, far past the 60 s recorded. An
// end past the recording does no harm, as in npt=30-120; only the start has to lie before the end
// of the data.
TEST(ReplayRange, OnlyRangesInsideTheRecordingPass)
{
    // Without a wall-clock start a clock time cannot be turned into an offset, so even the time at
    // which the other window begins is refused here.
    const replay_window unknown_start{std::nullopt, 60 * second_ns};
    // A length of -1 stands for unknown. No start can then be shown to lie before the end, so even
    // npt=0- is refused.
    const replay_window unknown_length{start_us, -1};
    struct
    {
        const char *range;
        // A reference, so each row names a window declared before the table and none is copied.
        const replay_window &window;
        replay_status expected;
    } const cases[] = {
        {nullptr, minute, REPLAY_STATUS_OK},
        {"npt=0-", minute, REPLAY_STATUS_OK},
        {"npt=0.000-", minute, REPLAY_STATUS_OK},
        {"npt=now-", minute, REPLAY_STATUS_OK},
        {"npt=10.5-20", minute, REPLAY_STATUS_OK},
        {"npt=-20", minute, REPLAY_STATUS_OK},
        {"npt=0:00:59.9-", minute, REPLAY_STATUS_OK},
        {"npt=0:00:01.5-0:00:02.5", minute, REPLAY_STATUS_OK},
        {"npt=0:00:02.5-3", minute, REPLAY_STATUS_OK},
        {"npt=00:00:01-", minute, REPLAY_STATUS_OK},
        {"npt=1:2:3-", minute, REPLAY_STATUS_INVALID_RANGE},
        {"npt=30-120", minute, REPLAY_STATUS_OK},
        {"clock=20261224T080000Z-", minute, REPLAY_STATUS_OK},
        {"clock=20261224T080030.25Z-20261224T080040Z", minute, REPLAY_STATUS_OK},
        // From before the recording into it: from its beginning.
        {"clock=20261224T070000Z-20261224T080010Z", minute, REPLAY_STATUS_OK},
        // Empty ranges and ranges outside the recording abort the library.
        {"npt=0-0", minute, REPLAY_STATUS_INVALID_RANGE},
        {"npt=5-5", minute, REPLAY_STATUS_INVALID_RANGE},
        {"npt=20-10", minute, REPLAY_STATUS_INVALID_RANGE},
        {"npt=60-", minute, REPLAY_STATUS_INVALID_RANGE},
        {"npt=1:00:00-", minute, REPLAY_STATUS_INVALID_RANGE},
        {"npt=-0", minute, REPLAY_STATUS_INVALID_RANGE},
        {"clock=20261224T070000Z-20261224T075959Z", minute, REPLAY_STATUS_INVALID_RANGE},
        {"clock=20261224T070000Z-20261224T080000Z", minute, REPLAY_STATUS_INVALID_RANGE},
        {"clock=20261224T080100Z-", minute, REPLAY_STATUS_INVALID_RANGE},
        {"clock=20261224T080010Z-20261224T080010Z", minute, REPLAY_STATUS_INVALID_RANGE},
        {"clock=20261224T080000Z-", unknown_start, REPLAY_STATUS_INVALID_RANGE},
        {"npt=0-", unknown_length, REPLAY_STATUS_INVALID_RANGE},
        // Frames mean something only as the segment the library makes of them.
        {"smpte=0:00:00-", minute, REPLAY_STATUS_OK},
        // Not ranges at all.
        {"", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=abc-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=1-now", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=1-2-3", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt= 1-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=1-;time=20261224T080000Z", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=0:60:00-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=5:3-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=99999999999999999999-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=1e3-", minute, REPLAY_STATUS_BAD_REQUEST},
        // The library refuses a "." without digits after it.
        {"npt=0.5-0:00:20.", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=1.-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=20261224T080000.Z-", minute, REPLAY_STATUS_BAD_REQUEST},
        // The library takes a start as H:MM:SS when any ":" follows it.
        {"npt=1.5-0:00:02.5", minute, REPLAY_STATUS_BAD_REQUEST},
        // ... and reads at most two digits of hours.
        {"npt=100:00:01-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"npt=000:00:01-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=20261224T080000-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=20261224T080000Z", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=-20261224T080000Z", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=20260230T080000Z-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=20261224T240000Z-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=2026-12-24T08:00:00Z-", minute, REPLAY_STATUS_BAD_REQUEST},
        {"clock=20261224T080000Z-x", minute, REPLAY_STATUS_BAD_REQUEST},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.range ? c.range : "(null)");
        // A null range, a PLAY without the header, has to pass, while an empty string is a bad
        // request; callers must keep the two apart.
        EXPECT_EQ(replay_check_range(c.range, c.window), c.expected);
    }
}

// A well-formed rate passes when it is above 0 and at most 64: 64 is accepted, 64.5 is not
// supported. The text may have a leading minus and one point but needs at least one digit, so ".5"
// and "2." pass here although a range refuses "1.-". Signs of plus, exponents, blanks and names
// like nan are bad requests.
TEST(ReplayRate, ForwardRatesPassReverseAndStandstillAreNotOffered)
{
    struct
    {
        // The header's text as sent, or null when the client sent none, which passes.
        const char *rate;
        replay_status expected;
    } const cases[] = {
        {nullptr, REPLAY_STATUS_OK},
        {"1", REPLAY_STATUS_OK},
        {"1.0", REPLAY_STATUS_OK},
        {"0.5", REPLAY_STATUS_OK},
        {".5", REPLAY_STATUS_OK},
        {"2.", REPLAY_STATUS_OK},
        {"64", REPLAY_STATUS_OK},
        {"-1", REPLAY_STATUS_OPTION_NOT_SUPPORTED},
        {"-0.5", REPLAY_STATUS_OPTION_NOT_SUPPORTED},
        {"0", REPLAY_STATUS_OPTION_NOT_SUPPORTED},
        {"0.000", REPLAY_STATUS_OPTION_NOT_SUPPORTED},
        {"64.5", REPLAY_STATUS_OPTION_NOT_SUPPORTED},
        {"1000000", REPLAY_STATUS_BAD_REQUEST},
        {"", REPLAY_STATUS_BAD_REQUEST},
        {".", REPLAY_STATUS_BAD_REQUEST},
        {"-", REPLAY_STATUS_BAD_REQUEST},
        {"+1", REPLAY_STATUS_BAD_REQUEST},
        {"1e1", REPLAY_STATUS_BAD_REQUEST},
        {"nan", REPLAY_STATUS_BAD_REQUEST},
        {"inf", REPLAY_STATUS_BAD_REQUEST},
        {" 1", REPLAY_STATUS_BAD_REQUEST},
        {"1 ", REPLAY_STATUS_BAD_REQUEST},
        {"1.2.3", REPLAY_STATUS_BAD_REQUEST},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.rate ? c.rate : "(null)");
        // The status matters beyond pass or fail: -1 is a rate that is understood but not offered,
        // while 1000000 is expected to be answered as a bad request.
        EXPECT_EQ(replay_check_rate(c.rate), c.expected);
    }
}

} // namespace
