// zoz_load: the load generator of `make bench`. It runs the daemon of this
// build with the plug-in on a temporary device root, and a bare gSOAP server
// on the same bindings, on loopback; measures throughput, latency, errors and
// server CPU per request of each operation at 1, 16 and 64 connections, wsd's
// resident memory under mixed load and a new client's latency beside 200
// idle connections, and beside 3000 slow connections from 100 addresses,
// plain and TLS, and busy accounts against the replay memory; prints one
// table and writes the same as JSON.
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "connection_goals.h"
#include "cpu_split.h"
#include "held_connections.h"
#include "held_tls.h"
#include "load_options.h"
#include "load_report.h"
#include "process_usage.h"
#include "server_process.h"
#include "temporary_root.h"

namespace {

constexpr int connection_counts[] = {1, 16, 64};

// The wsd cases at each connection count, the floor first.
struct operation_case
{
    replay_operation operation;
    request_credentials credentials;
};

constexpr operation_case wsd_cases[] = {
    {replay_operation::get_service_capabilities, request_credentials::none},
    {replay_operation::get_replay_uri, request_credentials::username_token},
    {replay_operation::get_replay_configuration, request_credentials::username_token},
    {replay_operation::set_replay_configuration, request_credentials::username_token},
    {replay_operation::get_replay_configuration, request_credentials::http_digest},
    {replay_operation::get_recording_summary, request_credentials::username_token},
    {replay_operation::find_recordings_then_results, request_credentials::username_token},
};

const std::vector<replay_operation> mixed_operations = {
    replay_operation::get_service_capabilities,
    replay_operation::get_replay_uri,
    replay_operation::get_replay_configuration,
    replay_operation::set_replay_configuration,
};

constexpr int memory_connections = 16;
constexpr int held_idle_connections = 200;
// More slow connections than wsd holds (512), from many addresses.
constexpr int held_connections = 3000;
constexpr int held_addresses = 100;
constexpr int keep_alive_connections = 400;

throughput_row measure(const char *server, const load_target &target, const operation_case &c, int connections,
                       const load_options &options)
{
    load_case spec;
    spec.operations = {c.operation};
    spec.credentials = c.credentials;
    spec.connections = connections;
    spec.seconds = options.case_seconds;
    spec.max_requests = options.case_requests;
    fprintf(stderr, "zoz_load: %s %s (%s), %d connection(s)\n", server, replay_operation_name(c.operation),
            request_credentials_name(c.credentials), connections);
    return {server, replay_operation_name(c.operation), c.credentials, connections, run_load_case(target, spec)};
}

// Two phases of mixed signed requests; the resident memory after each.
void measure_memory(const load_target &target, const load_options &options, load_report *report)
{
    load_case spec;
    spec.operations = mixed_operations;
    spec.credentials = request_credentials::username_token;
    spec.connections = memory_connections;
    spec.seconds = options.memory_phase_seconds;
    spec.max_requests = options.memory_requests;
    for (int phase = 0; phase < 2; phase++)
    {
        fprintf(stderr, "zoz_load: wsd memory phase %d, %" G_GINT64_FORMAT " mixed requests\n", phase + 1,
                spec.max_requests);
        memory_phase measured;
        measured.requests = spec.max_requests;
        measured.connections = spec.connections;
        measured.load = run_load_case(target, spec);
        measured.rss_kib = process_rss_kib(target.pid);
        report->memory.push_back(measured);
    }
}

// Runs measurements against a wsd of its own on a fresh device root; false
// when it does not start.
template <typename Measurements> bool with_wsd(const char *log_name, Measurements measurements)
{
    temporary_root root(ZOZ_DEVICE_ROOT);
    if (!root.ok())
    {
        fprintf(stderr, "zoz_load: could not make a device root\n");
        return false;
    }
    const std::string log = root.scratch + "/" + log_name;
    {
        // Every load case connects from one address; the connections of the
        // case before may not all be closed yet when the next opens its own.
        server_process wsd({ZOZ_WSD, "--listen", "127.0.0.1:0", "--root", root.path, "--plugin", ZOZ_PLUGIN,
                            "--max-connections-per-address", "256"},
                           log);
        if (wsd.port() == 0)
        {
            fprintf(stderr, "zoz_load: wsd did not start:\n%s", text_file_head(log, 20).c_str());
            return false;
        }
        measurements(wsd, load_target{wsd.port(), wsd.pid(), root.user, root.password}, root);
    }
    // Read once wsd has stopped, so that what it says on the way out is in.
    // wsd logs refusals and faults, and on the way out what its threads served.
    const std::string head = text_file_head(log, 10);
    if (!head.empty())
        fprintf(stderr, "zoz_load: wsd's log begins:\n%s", head.c_str());
    return true;
}

bool run_wsd(const load_options &options, load_report *report)
{
    const bool measured = with_wsd("wsd.log", [&](const server_process &wsd, const load_target &target,
                                                  const temporary_root &) {
        report->idle_rss_kib = process_rss_kib(wsd.pid());
        report->keep_alive_kib = keep_alive_kib_per_connection(wsd.port(), wsd.pid(), keep_alive_connections);
        measure_memory(target, options, report);
        for (int connections : connection_counts)
            for (const operation_case &c : wsd_cases)
                report->rows.push_back(measure("wsd", target, c, connections, options));
        for (int idle : {0, held_idle_connections})
        {
            fprintf(stderr, "zoz_load: wsd new client, %d idle connections\n", idle);
            report->new_clients.push_back(
                measure_new_client(wsd.port(), idle, options.new_client_seconds, options.new_client_requests));
        }
        for (held_shape shape : {held_shape::idle, held_shape::trickling_head})
        {
            fprintf(stderr, "zoz_load: wsd new client, %d %s connections from %d addresses\n", held_connections,
                    held_shape_name(shape), held_addresses);
            report->held.push_back(measure_beside_held(wsd.port(), shape, held_connections, held_addresses,
                                                       options.new_client_seconds, options.new_client_requests));
        }
    });
    // A wsd of their own: the memory a remembered token costs is measured on
    // a replay memory no request has touched yet.
    return measured && with_wsd("wsd-busy-accounts.log", [&](const server_process &, const load_target &target,
                                                             const temporary_root &root) {
               report->busy_accounts = measure_busy_accounts(target, root.path + "/etc/ws/users.conf", options);
           });
}

bool run_bare_gsoap(const load_options &options, load_report *report)
{
    g_autofree gchar *scratch = g_dir_make_tmp("zoz-load-gsoap-XXXXXX", nullptr);
    if (scratch == nullptr)
        return false;
    const std::string log = std::string(scratch) + "/gsoap.log";
    bool started = false;
    {
        server_process bare({ZOZ_BARE_GSOAP}, log);
        started = bare.port() != 0;
        const load_target target = {bare.port(), bare.pid(), "", ""};
        for (int connections : connection_counts)
            if (started)
                report->rows.push_back(measure("gsoap", target, wsd_cases[0], connections, options));
        if (!started)
            fprintf(stderr, "zoz_load: the bare gSOAP server did not start:\n%s", text_file_head(log, 20).c_str());
    }
    g_remove(log.c_str());
    g_rmdir(scratch);
    return started;
}

} // namespace

int main(int argc, char **argv)
{
    load_options options;
    g_autoptr(GError) error = nullptr;
    if (!load_options_parse(&options, &argc, &argv, &error))
    {
        fprintf(stderr, "zoz_load: %s\n", error->message);
        return 2;
    }
    load_report report;
    report.cores = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t usable;
    report.usable_cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : report.cores;
    raise_open_files_limit();
    report.server_cores = cpu_split_apply() ? cpu_split_server_cpus() : 0;
    const bool complete = run_wsd(options, &report) &&
                          measure_tls_beside_held(options, held_connections, held_addresses, &report) &&
                          run_bare_gsoap(options, &report);
    report.goals = connection_goals(report);
    print_load_report(report, stdout);
    if (!options.json_path.empty())
    {
        if (!write_load_report_json(report, options.json_path, &error))
        {
            fprintf(stderr, "zoz_load: %s\n", error->message);
            return 1;
        }
        printf("\nThe same as JSON: %s\n", options.json_path.c_str());
    }
    return complete ? 0 : 1;
}
