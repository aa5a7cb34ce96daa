/*
 * Computes p50 and p99 by partly sorting the samples in place, once for each percentile.
 */
#include "latency_summary.h"

#include <algorithm>
#include <cmath>

namespace {

double percentile(std::vector<double> *samples, double fraction)
{
    // Ranks count from 1: p50 of 5 samples has rank ceil(2.5) = 3, so index 2. The samples must
    // not be empty, which the caller checks.
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples->size())));
    const size_t index = rank == 0 ? 0 : rank - 1;
    std::nth_element(samples->begin(), samples->begin() + static_cast<std::ptrdiff_t>(index), samples->end());
    return (*samples)[index];
}

} // namespace

latency_summary summarize_latencies(std::vector<double> *samples)
{
    latency_summary summary;
    if (samples->empty())
        return summary;
    summary.p50_us = percentile(samples, 0.50);
    summary.p99_us = percentile(samples, 0.99);
    return summary;
}
