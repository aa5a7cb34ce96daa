// The connection limit that fits the descriptor limit.
#include <gtest/gtest.h>

#include "descriptor_budget.h"

namespace {

// The result is a limit for each listener. With two listeners and 4 threads the reserve is 16 + 2
// * 26 = 68, which leaves 956 of 1024, so 478 each instead of 512. Below the reserve the answer
// has to be 0: the types are unsigned, and 20 - 42 would wrap to a huge number.
TEST(DescriptorBudget, NarrowsTheLimitToWhatTheDescriptorsHold)
{
    struct
    {
        const char *name;
        unsigned wanted;
        size_t listeners;
        unsigned threads;
        rlim_t open_files;
        unsigned expected;
    } cases[] = {
        // 16 for the process, 2 + 6 a thread for each listener.
        {"plenty of descriptors: the limit as asked", 512, 1, 4, 4096, 512},
        {"no descriptor limit", 512, 2, 4, RLIM_INFINITY, 512},
        {"a small limit: what is left after the reserve", 512, 1, 4, 64, 64 - 16 - 26},
        {"two listeners share what is left", 512, 2, 4, 1024, (1024 - 16 - 2 * 26) / 2},
        {"more threads reserve more", 512, 1, 16, 256, 256 - 16 - 98},
        {"exactly the reserve: none", 512, 1, 4, 16 + 26, 0},
        {"below the reserve: none", 512, 1, 4, 20, 0},
    };
    for (const auto &each : cases)
        EXPECT_EQ(descriptor_budget_connections(each.wanted, each.listeners, each.threads, each.open_files),
                  each.expected)
            << each.name;
}

// Picks the largest count that still fits, up to the one asked for. With 64 descriptors and one
// listener, 5 threads would leave 64 - 48 = 16, short of the 20 their connections need, so the
// answer is 4. Unlike the connection limit, which can drop to 0, this one stops at 1.
TEST(DescriptorBudget, NarrowsTheThreadsSoThatEachKeepsRoomForConnections)
{
    struct
    {
        const char *name;
        // Threads asked for, counted per listener.
        unsigned wanted;
        size_t listeners;
        rlim_t open_files;
        unsigned expected;
    } cases[] = {
        // A thread needs 6 descriptors of its own and room for 4 connections.
        {"plenty of descriptors: the threads as asked", 16, 1, 4096, 16},
        {"no descriptor limit", 64, 2, RLIM_INFINITY, 64},
        {"a small limit: fewer threads", 16, 1, 64, 4},      // 16 + 2 + 4 * 6 leaves 22 >= 16
        {"two listeners take twice the room", 16, 2, 64, 2}, // 16 + 2 * (2 + 2 * 6) leaves 20 >= 2 * 2 * 4
        {"never below one", 16, 1, 10, 1},
    };
    for (const auto &each : cases)
        EXPECT_EQ(descriptor_budget_threads(each.wanted, each.listeners, each.open_files), each.expected) << each.name;
}

} // namespace
