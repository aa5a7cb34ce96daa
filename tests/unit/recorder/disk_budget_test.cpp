// The disk budget: the default leaves a tenth of the file system free; what
// passes the budget goes oldest first, closed segments only, no more than
// needed.
#include <gtest/gtest.h>

#include "disk_budget.h"

namespace {

constexpr guint64 MiB = 1024 * 1024;

TEST(DiskBudget, TheDefaultLeavesATenthOfTheFileSystemFree)
{
    struct budget_case
    {
        const char *what;
        file_system_space space;
        guint64 recorded;
        guint64 expected;
    };
    const budget_case cases[] = {
        {"an empty disk", {1000 * MiB, 1000 * MiB}, 0, 900 * MiB},
        {"others use half", {1000 * MiB, 500 * MiB}, 0, 400 * MiB},
        {"recordings use some, others some", {1000 * MiB, 300 * MiB}, 400 * MiB, 600 * MiB},
        {"others filled it past the free tenth", {1000 * MiB, 50 * MiB}, 0, 0},
        {"recordings past the budget", {1000 * MiB, 20 * MiB}, 900 * MiB, 820 * MiB},
        {"a file system of nothing", {0, 0}, 0, 0},
    };
    for (const budget_case &c : cases)
        EXPECT_EQ(disk_budget_default(c.space, c.recorded), c.expected) << c.what;
}

TEST(DiskBudget, TheOldestClosedSegmentsGoUntilTheRestFits)
{
    struct excess_case
    {
        const char *what;
        std::vector<budget_segment> segments;
        guint64 budget;
        std::vector<size_t> removed;
    };
    const excess_case cases[] = {
        {"within the budget", {{10, 100, false}, {20, 100, true}}, 200, {}},
        {"one over", {{10, 100, false}, {20, 100, false}, {30, 100, true}}, 250, {0}},
        // Of all recordings together: start times decide, not the order given.
        {"oldest first across recordings", {{30, 100, false}, {10, 100, false}, {20, 100, false}, {40, 50, true}},
         160, {1, 2}},
        {"the open segment never goes", {{10, 500, true}, {20, 100, false}}, 100, {1}},
        {"everything closed goes when that is not enough", {{10, 100, false}, {20, 900, true}}, 500, {0}},
        {"a zero budget", {{10, 100, false}, {20, 100, false}}, 0, {0, 1}},
    };
    for (const excess_case &c : cases)
        EXPECT_EQ(disk_budget_excess(c.segments, c.budget), c.removed) << c.what;
}

} // namespace
