// The ranges rtspsrc makes of an SDP range, read as meant: npt seconds
// counted from 1900 are wall-clock times, clock times in 1900 are npt; every
// other range is left to the checks as it came.
#include <gtest/gtest.h>

#include "replay_clock_range.h"

namespace {

struct meant_case
{
    const char *asked;
    const char *meant; // NULL: taken as it came
};

TEST(ReplayRtspsrcRange, ReadsRtspsrcsRangesAsMeant)
{
    // 2026-12-24T08:00:01.5Z is 4007088001.5 s after 1900-01-01.
    const meant_case cases[] = {
        {"npt=4007088001.5-", "clock=20261224T080001.5Z-"},
        {"npt=4007088001.5-4007088003", "clock=20261224T080001.5Z-20261224T080003Z"},
        {"clock=19000101T000001.5Z-", "npt=1.5-"},
        {"clock=19000101T000000Z-19000101T000100Z", "npt=0-60"},
        {"clock=19691231T235959Z-", "npt=2208988799-"},
        // Ranges as clients mean them.
        {"npt=1.5-", nullptr},
        {"npt=now-", nullptr},
        // A clock range has no "now" to end at: left as asked.
        {"npt=4007088001-now", nullptr},
        {"npt=-4007088003", nullptr},
        {"clock=-19000101T000003Z", nullptr},
        {"npt=0-4007088003", nullptr},
        {"clock=20261224T080001Z-", nullptr},
        {"clock=19700101T000000Z-", nullptr},
        {"clock=19000101T000001Z-20261224T080003Z", nullptr},
        {"smpte=0:00:01-", nullptr},
        {"npt=garbage", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const meant_case &c : cases)
    {
        SCOPED_TRACE(c.asked ? c.asked : "(none)");
        g_autofree gchar *meant = replay_rtspsrc_range_meant(c.asked);
        if (c.meant == nullptr)
            EXPECT_EQ(meant, nullptr);
        else
            EXPECT_STREQ(meant, c.meant);
    }
}

} // namespace
