// The waits between attempts to reach a camera: doubling from a second,
// never past 30 s, from a second again once the camera delivered.
#include <gtest/gtest.h>

#include <vector>

#include "reconnect_backoff.h"

namespace {

std::vector<guint> waits(reconnect_backoff &backoff, int count)
{
    std::vector<guint> taken;
    for (int i = 0; i < count; i++)
        taken.push_back(backoff.next_seconds());
    return taken;
}

TEST(ReconnectBackoff, DoublesFromASecondUpToThirty)
{
    reconnect_backoff backoff;
    EXPECT_EQ(waits(backoff, 8), (std::vector<guint>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(ReconnectBackoff, StaysAtThirtyHoweverLongTheCameraIsAway)
{
    reconnect_backoff backoff;
    waits(backoff, 100000);
    EXPECT_EQ(backoff.next_seconds(), 30u);
}

TEST(ReconnectBackoff, ACameraThatDeliveredStartsFromASecondAgain)
{
    reconnect_backoff backoff;
    waits(backoff, 4);
    backoff.reset();
    EXPECT_EQ(waits(backoff, 3), (std::vector<guint>{1, 2, 4}));
}

} // namespace
