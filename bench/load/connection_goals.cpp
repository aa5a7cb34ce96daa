#include "connection_goals.h"

#include <algorithm>
#include <string>

namespace {

// Returns the first match as a pointer into report, which must outlive it, or null when no row
// matches.
const throughput_row *find_row(const load_report &report, const char *server, const char *operation,
                               request_credentials credentials, int connections)
{
    for (const throughput_row &row : report.rows)
        if (row.server == server && row.operation == operation && row.credentials == credentials &&
            row.connections == connections)
            return &row;
    return nullptr;
}

double ratio(double figure, double base)
{
    // 45000 over 50000 gives 0.9; a zero or negative figure on either side gives 0 and avoids the
    // division.
    return figure > 0 && base > 0 ? figure / base : 0.0;
}

} // namespace

std::vector<load_goal> connection_goals(const load_report &report)
{
    int connections = 0;
    for (const throughput_row &row : report.rows)
        connections = std::max(connections, row.connections);
    const load_result none;
    auto result_of = [&](const char *server, const char *operation, request_credentials credentials) {
        const throughput_row *row = find_row(report, server, operation, credentials, connections);
        return row ? row->result : none;
    };
    const load_result bare = result_of("gsoap", "GetServiceCapabilities", request_credentials::none);
    const load_result floor = result_of("wsd", "GetServiceCapabilities", request_credentials::none);
    const load_result signed_uri = result_of("wsd", "GetReplayUri", request_credentials::username_token);
    // Over the root's 3 recordings: the summary is kept, not walked.
    const load_result summary = result_of("wsd", "GetRecordingSummary", request_credentials::username_token);
    const std::string at = " at " + std::to_string(connections) + " connections";
    std::vector<load_goal> goals = {
        {"wsd floor req/s / bare gSOAP req/s" + at, ratio(floor.requests_per_second, bare.requests_per_second), 0.9,
         true},
        {"signed GetReplayUri req/s / bare gSOAP req/s" + at,
         ratio(signed_uri.requests_per_second, bare.requests_per_second), 0.5, true},
        {"signed GetRecordingSummary req/s / bare gSOAP req/s" + at,
         ratio(summary.requests_per_second, bare.requests_per_second), 0.5, true},
        {"wsd floor CPU/request / bare gSOAP CPU/request" + at,
         ratio(floor.cpu_us_per_request, bare.cpu_us_per_request), 1.1, false},
        {"signed GetReplayUri CPU/request / wsd floor CPU/request" + at,
         ratio(signed_uri.cpu_us_per_request, floor.cpu_us_per_request), 1.5, false},
    };
    for (const held_result &h : report.held)
    {
        const std::string beside = std::string(" beside ") + held_shape_name(h.shape);
        const gint64 asked = h.answered + h.failures;
        goals.push_back({"share of new clients answered" + beside,
                         asked > 0 ? static_cast<double>(h.answered) / static_cast<double>(asked) : 0.0, 1.0, true});
        goals.push_back({"new client p99 ms" + beside, h.latency.p99_us / 1000.0, 100.0, false});
    }
    goals.push_back({"KiB of wsd's memory per idle kept-alive connection", report.keep_alive_kib, 10.0, false});
    return goals;
}
