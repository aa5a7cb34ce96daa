// Percentiles of a set of latencies.
#pragma once

#include <vector>

struct latency_summary
{
    double p50_us = 0.0;
    double p99_us = 0.0;
};

// The nearest-rank percentiles of samples (microseconds), which it reorders;
// zeros for no samples.
latency_summary summarize_latencies(std::vector<double> *samples);
