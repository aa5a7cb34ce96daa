/*
 * Renders a finished load_report twice, as a text table and as JSON. Both forms take their derived
 * values from the same helpers, row_figures(), warm_growth_kib() and goal_met(), so they cannot
 * disagree on a ratio, the memory growth or whether a goal was met. Ratios compare a row with the
 * floor that report_floor() finds among the report's own rows, so that row must be there for them
 * to be other than 0. The report itself is not changed.
 */
#include "load_report.h"

#include <stdio.h>

namespace {

// figure / floor, or 0 when either is missing.
double ratio(double figure, double floor)
{
    // A floor of 0 would give infinity, which JSON has no number for. A rate of 300 over a floor
    // of 1200 gives 0.25, and a p50 of 300 us over 200 us gives 1.5: a higher ratio is better for
    // the rate and worse for the other figures.
    return figure > 0 && floor > 0 ? figure / floor : 0.0;
}

// RSS growth over the second memory phase, in KiB; 0 without two phases.
long warm_growth_kib(const load_report &report)
{
    // A negative RSS is treated as a missing reading. With both readings the result may itself be
    // negative, when the second phase ended with less memory than the first.
    if (report.memory.size() < 2 || report.memory[0].rss_kib < 0 || report.memory[1].rss_kib < 0)
        return 0;
    return report.memory[1].rss_kib - report.memory[0].rss_kib;
}

// What the second phase may add, in KiB: 1 MiB, and the replay memory's
// bound for each signed request of the phase, every one a token it keeps
// (until its own bound, the --replay-memory size).
long warm_growth_allowance_kib(const load_report &report)
{
    const gint64 tokens = report.memory.size() < 2 ? 0 : report.memory[1].load.answered;
    // At the 64 bytes a token that the printed line names, 100000 answered requests allow 1024 +
    // 6250 = 7274 KiB. Another value of the constant needs that text changed as well.
    return 1024 + static_cast<long>(static_cast<double>(tokens) * goal_bytes_per_remembered_token / 1024);
}

// The four figures of a row and their ratios to the floor, in table and JSON order.
struct figure
{
    // Written twice in the JSON: as it is, and with "_to_floor" added for the ratio.
    const char *json_name;
    // Its column's width in the table.
    int width;
    // As measured, so a CPU time that could not be read stays -1 here.
    double value;
    // 0 when the figure or its floor is missing.
    double to_floor;
};

std::vector<figure> row_figures(const load_report &report, const throughput_row &row)
{
    // The floor has the same number of connections as the row, so a ratio shows the cost of the
    // operation and its credentials, not that of more connections. The floor row itself gets
    // ratios of 1.
    const throughput_row *floor = report_floor(report, row.connections);
    // Stands in when there is no floor: its zeros, and its -1 for the CPU, make every ratio 0. It
    // must live as long as base, which may refer to it.
    const load_result none;
    const load_result &base = floor ? floor->result : none;
    const load_result &r = row.result;
    return {
        {"requests_per_second", 9, r.requests_per_second, ratio(r.requests_per_second, base.requests_per_second)},
        {"p50_us", 8, r.latency.p50_us, ratio(r.latency.p50_us, base.latency.p50_us)},
        {"p99_us", 8, r.latency.p99_us, ratio(r.latency.p99_us, base.latency.p99_us)},
        {"cpu_us_per_request", 9, r.cpu_us_per_request, ratio(r.cpu_us_per_request, base.cpu_us_per_request)},
    };
}

// A missing figure (0) never meets a goal.
bool goal_met(const load_goal &goal)
{
    // Without the first test, a value of 0 would pass an at-most goal. The bar itself counts as
    // met. The full value is compared, not the printed one: 1.996 prints as 2.00 and still misses
    // a bar of at least 2.
    return goal.value > 0 && (goal.at_least ? goal.value >= goal.bar : goal.value <= goal.bar);
}

void print_goals(const load_report &report, FILE *out)
{
    if (!report.goals.empty())
        fprintf(out, "\nGoals:\n");
    for (const load_goal &goal : report.goals)
        fprintf(out, "  %-58s %6.2f (%s %.2f: %s)\n", goal.name.c_str(), goal.value, goal.at_least ? ">=" : "<=",
                goal.bar, goal_met(goal) ? "met" : "NOT met");
}

} // namespace

// Gives the first matching row or null. The pointer leads into report.rows, so it holds only until
// that vector changes. The server and operation are matched by their exact text: if the rows were
// named otherwise, no floor would be found and the ratios would all become 0.
const throughput_row *report_floor(const load_report &report, int connections)
{
    for (const throughput_row &row : report.rows)
        if (row.server == "wsd" && row.operation == "GetServiceCapabilities" &&
            row.credentials == request_credentials::none && row.connections == connections)
            return &row;
    return nullptr;
}

void print_load_report(const load_report &report, FILE *out)
{
    fprintf(out, "\nLoad on loopback, %ld cores (%ld usable here; ", report.cores, report.usable_cores);
    // A positive server_cores means that the servers had cores of their own; otherwise the header
    // says that both sides competed for the same ones, which matters when reading the figures.
    if (report.server_cores > 0)
        fprintf(out, "%ld for the servers, the rest for the client", report.server_cores);
    else
        fprintf(out, "client and servers share them");
    fprintf(out, "); ratios (x) are to wsd's anonymous GetServiceCapabilities at the same connection count\n\n");
    // These widths must agree with the row format below and with the widths in row_figures(), or
    // the columns drift apart. Each "x" heads the 6-wide ratio after its figure.
    fprintf(out, "%-6s %-23s %-6s %5s %9s %6s %8s %6s %8s %6s %9s %6s %9s %7s\n", "server", "operation", "auth",
            "conns", "req/s", "x", "p50 us", "x", "p99 us", "x", "CPU us/r", "x", "transport", "status");
    for (const throughput_row &row : report.rows)
    {
        fprintf(out, "%-6s %-23s %-6s %5d", row.server.c_str(), row.operation.c_str(),
                request_credentials_name(row.credentials), row.connections);
        // The width comes from the figure, through the asterisk. An unread CPU time prints as -1.0
        // with a ratio of 0.00.
        for (const figure &f : row_figures(report, row))
            fprintf(out, " %*.1f %6.2f", f.width, f.value, f.to_floor);
        fprintf(out, " %9" G_GINT64_FORMAT " %7" G_GINT64_FORMAT "\n", row.result.transport_errors,
                row.result.unexpected_statuses);
    }

    fprintf(out, "\nwsd resident memory (VmRSS): idle %ld KiB\n", report.idle_rss_kib);
    for (size_t i = 0; i < report.memory.size(); i++)
    {
        // The requests are those the phase was given, not those answered; the error counts beside
        // them show what went wrong.
        const memory_phase &phase = report.memory[i];
        fprintf(out,
                "  after %s%" G_GINT64_FORMAT " mixed requests: %ld KiB (%.0f req/s at %d connections, "
                "%" G_GINT64_FORMAT " transport / %" G_GINT64_FORMAT " status errors)\n",
                i ? "another " : "", phase.requests, phase.rss_kib, phase.load.requests_per_second,
                phase.connections, phase.load.transport_errors, phase.load.unexpected_statuses);
    }
    // The comparison is strict: growth equal to the allowance prints as "NOT under".
    fprintf(out, "  growth after warm-up: %ld KiB (%s 1 MiB + 64 B per token remembered in it: %ld KiB)\n",
            warm_growth_kib(report), warm_growth_kib(report) < warm_growth_allowance_kib(report) ? "under" : "NOT under",
            warm_growth_allowance_kib(report));
    fprintf(out, "\nSetReplayConfiguration throughput:");
    // Prints one figure for each matching row, whatever its credentials, and nothing after the
    // colon when there is none.
    for (const throughput_row &row : report.rows)
        if (row.server == "wsd" && row.operation == "SetReplayConfiguration")
            fprintf(out, " %.1f req/s at %d connection(s);", row.result.requests_per_second, row.connections);
    fprintf(out, "\n\n");
    for (const new_client_result &c : report.new_clients)
        fprintf(out, "new client, %d idle connections held (%d wanted): p50 %.1f us, p99 %.1f us, %" G_GINT64_FORMAT
                     " answered, %" G_GINT64_FORMAT " failed\n",
                c.idle_held, c.idle_wanted, c.latency.p50_us, c.latency.p99_us, c.answered, c.failures);
    for (const held_result &h : report.held)
        fprintf(out, "new client beside %d %s connections from %d addresses (%d open on the attacker's side at the "
                     "end): p50 %.1f us, p99 %.1f us, %" G_GINT64_FORMAT " answered, %" G_GINT64_FORMAT " failed\n",
                h.wanted, held_shape_name(h.shape), h.addresses, h.held, h.latency.p50_us, h.latency.p99_us,
                h.answered, h.failures);
    // Negative when it could not be measured, and printed that way.
    fprintf(out, "\nan idle kept-alive connection: %.1f KiB of wsd's resident memory\n", report.keep_alive_kib);
    print_busy_accounts(report.busy_accounts, out);
    print_goals(report, out);
}

bool write_load_report_json(const load_report &report, const std::string &path, GError **error)
{
    // Every name and text below is the generator's own: nothing needs escaping.
    g_autoptr(GString) json = g_string_new(nullptr);
    g_string_append_printf(json,
                           "{\n  \"cores\": %ld,\n  \"usable_cores\": %ld,\n  \"server_cores\": %ld,\n  \"throughput\": [",
                           report.cores, report.usable_cores, report.server_cores);
    // The comma goes before each element but the first, so none is left after the last, which JSON
    // would refuse. The other arrays below do the same.
    for (size_t i = 0; i < report.rows.size(); i++)
    {
        const throughput_row &row = report.rows[i];
        g_string_append_printf(json,
                               "%s\n    {\"server\": \"%s\", \"operation\": \"%s\", \"credentials\": \"%s\", "
                               "\"connections\": %d, \"seconds\": %.3f, \"answered\": %" G_GINT64_FORMAT
                               ", \"transport_errors\": %" G_GINT64_FORMAT
                               ", \"unexpected_statuses\": %" G_GINT64_FORMAT,
                               i ? "," : "", row.server.c_str(), row.operation.c_str(),
                               request_credentials_name(row.credentials), row.connections, row.result.seconds,
                               row.result.answered, row.result.transport_errors, row.result.unexpected_statuses);
        // Adds two keys for a figure, such as "p50_us" and "p50_us_to_floor", to the object left
        // open above. Each pair starts with its own comma because fields already precede it.
        for (const figure &f : row_figures(report, row))
            g_string_append_printf(json, ", \"%s\": %.3f, \"%s_to_floor\": %.4f", f.json_name, f.value, f.json_name,
                                   f.to_floor);
        g_string_append(json, "}");
    }
    g_string_append_printf(json, "\n  ],\n  \"memory\": {\"idle_rss_kib\": %ld, \"phases\": [", report.idle_rss_kib);
    for (size_t i = 0; i < report.memory.size(); i++)
    {
        const memory_phase &phase = report.memory[i];
        // Unlike the table, this gives the answered count next to the requested one, so a reader
        // can see how much of the phase succeeded.
        g_string_append_printf(json,
                               "%s{\"requests\": %" G_GINT64_FORMAT ", \"answered\": %" G_GINT64_FORMAT
                               ", \"transport_errors\": %" G_GINT64_FORMAT
                               ", \"unexpected_statuses\": %" G_GINT64_FORMAT
                               ", \"requests_per_second\": %.1f, \"connections\": %d, \"rss_kib\": %ld}",
                               i ? ", " : "", phase.requests, phase.load.answered, phase.load.transport_errors,
                               phase.load.unexpected_statuses, phase.load.requests_per_second, phase.connections,
                               phase.rss_kib);
    }
    // Only the growth is written, not the allowance that the table compares it with.
    g_string_append_printf(json, "], \"growth_after_warm_up_kib\": %ld},\n  \"new_client\": [",
                           warm_growth_kib(report));
    for (size_t i = 0; i < report.new_clients.size(); i++)
    {
        const new_client_result &c = report.new_clients[i];
        g_string_append_printf(json,
                               "%s\n    {\"idle_wanted\": %d, \"idle_held\": %d, \"answered\": %" G_GINT64_FORMAT
                               ", \"failures\": %" G_GINT64_FORMAT ", \"p50_us\": %.1f, \"p99_us\": %.1f}",
                               i ? "," : "", c.idle_wanted, c.idle_held, c.answered, c.failures, c.latency.p50_us,
                               c.latency.p99_us);
    }
    g_string_append(json, "\n  ],\n  \"held\": [");
    for (size_t i = 0; i < report.held.size(); i++)
    {
        const held_result &h = report.held[i];
        g_string_append_printf(json,
                               "%s\n    {\"shape\": \"%s\", \"wanted\": %d, \"addresses\": %d, \"held\": %d, "
                               "\"answered\": %" G_GINT64_FORMAT ", \"failures\": %" G_GINT64_FORMAT
                               ", \"p50_us\": %.1f, \"p99_us\": %.1f}",
                               i ? "," : "", held_shape_name(h.shape), h.wanted, h.addresses, h.held, h.answered,
                               h.failures, h.latency.p50_us, h.latency.p99_us);
    }
    g_string_append_printf(json, "\n  ],\n  \"keep_alive_kib_per_connection\": %.2f,\n  \"goals\": [",
                           report.keep_alive_kib);
    for (size_t i = 0; i < report.goals.size(); i++)
    {
        const load_goal &goal = report.goals[i];
        // The value has four decimals and "met" comes from the unrounded one, so a reader should
        // take "met" as given and not work it out from the rounded numbers.
        g_string_append_printf(json, "%s\n    {\"name\": \"%s\", \"value\": %.4f, \"bar\": %.2f, \"at_least\": %s, "
                               "\"met\": %s}",
                               i ? "," : "", goal.name.c_str(), goal.value, goal.bar, goal.at_least ? "true" : "false",
                               goal_met(goal) ? "true" : "false");
    }
    // The text goes in unquoted, so busy_accounts_json() has to return one complete JSON value.
    g_string_append_printf(json, "\n  ],\n  \"busy_accounts\": %s\n}\n", busy_accounts_json(report.busy_accounts).c_str());
    // GLib writes a temporary file and renames it over path, so a failed write does not leave half
    // a report there. On failure error is set and false returned.
    return g_file_set_contents(path.c_str(), json->str, static_cast<gssize>(json->len), error);
}
