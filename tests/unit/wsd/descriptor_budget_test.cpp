// The connection limit that fits the descriptor limit.
#include <gtest/gtest.h>

#include "descriptor_budget.h"

namespace {

TEST(DescriptorBudget, NarrowsTheLimitToWhatTheDescriptorsHold)
{
    // With 4 threads a listener reserves 3 + 6 * 4 = 27 descriptors, so a limit of 64 leaves 64 -
    // 16 - 27 = 21 connections. Two listeners under 1024 get (1024 - 16 - 54) / 2 = 477 each. The
    // last two rows hold the result at 0, where an unsigned subtraction below the reserve would
    // wrap round to a huge limit.
    struct
    {
        const char *name;
        unsigned wanted;
        size_t listeners;
        unsigned threads;
        rlim_t open_files;
        unsigned expected;
    } cases[] = {
        // 16 for the process, 3 + 6 a thread for each listener.
        {"plenty of descriptors: the limit as asked", 512, 1, 4, 4096, 512},
        {"no descriptor limit", 512, 2, 4, RLIM_INFINITY, 512},
        {"a small limit: what is left after the reserve", 512, 1, 4, 64, 64 - 16 - 27},
        {"two listeners share what is left", 512, 2, 4, 1024, (1024 - 16 - 2 * 27) / 2},
        {"more threads reserve more", 512, 1, 16, 128, 128 - 16 - 99},
        {"exactly the reserve: none", 512, 1, 4, 16 + 27, 0},
        {"below the reserve: none", 512, 1, 4, 20, 0},
    };
    for (const auto &each : cases)
        EXPECT_EQ(descriptor_budget_connections(each.wanted, each.listeners, each.threads, each.open_files),
                  each.expected)
            << each.name;
}

} // namespace
