/*
 * Works out a byte budget from file system figures, and picks the segments to give up when their
 * sum exceeds a budget. Nothing is deleted here: the result holds indices into the vector passed
 * in.
 */
#include "disk_budget.h"

#include <algorithm>
#include <numeric>

guint64 disk_budget_default(const file_system_space &space, guint64 recorded_bytes)
{
    const guint64 kept_free = space.size / disk_budget_free_share_divisor;
    const guint64 reachable = recorded_bytes + space.available;
    // Compared first because the difference is unsigned: with size 1000, 50 recorded and 20
    // available, 70 - 100 would wrap, so the budget is 0.
    return reachable > kept_free ? reachable - kept_free : 0;
}

std::vector<size_t> disk_budget_excess(const std::vector<budget_segment> &segments, guint64 budget)
{
    guint64 total = 0;
    for (const budget_segment &segment : segments)
        total += segment.bytes;
    std::vector<size_t> removed;
    if (total <= budget)
        return removed;
    std::vector<size_t> oldest_first(segments.size());
    std::iota(oldest_first.begin(), oldest_first.end(), 0);
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [&](size_t a, size_t b) { return segments[a].start_us < segments[b].start_us; });
    for (size_t index : oldest_first)
    {
        if (total <= budget)
            break;
        // It still counts in total, so closed segments make room for it.
        if (segments[index].open)
            continue;
        removed.push_back(index);
        total -= segments[index].bytes;
    }
    return removed;
}
