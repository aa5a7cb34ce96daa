/*
 * Runs the busy-account cases against the daemon and renders their rows as text or JSON.
 * measure_busy_accounts drives it: a Digest warm-up, the one-account case, then new accounts
 * appended to the users file, a SIGHUP, and the many-accounts case between two readings of
 * resident memory. During a case the connection threads hand their requests to a request_sampler
 * through on_send; once the load has ended, refused_replays sends three of them again. The order
 * matters, since the memory figure relies on the earlier runs having made the daemon's other
 * memory resident. Both renderers take rows in case order, and the printed goals read the first
 * row as the one-account case.
 */
#include "busy_accounts.h"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "http_connection.h"
#include "process_usage.h"
#include "temporary_root.h"

namespace {

constexpr int busy_connections = 16;
constexpr int many_accounts = 64;
// Of sequences 0 to 19999, those kept are 0, 4096, 8192, 12288 and 16384, so few requests take the
// sampler's lock.
constexpr unsigned sample_every = 4096;
constexpr gint64 reload_wait_us = 10 * G_USEC_PER_SEC;
// The goals the figures are read against.
constexpr double goal_tokens_per_second = 100000.0;

// The requests a case keeps to send again: the first, every
// sample_every-th and each connection's latest.
class request_sampler
{
  public:
    // Sized once and never resized, so the threads can write their own places without a lock;
    // connections must be above zero, as keep divides by it.
    explicit request_sampler(int connections) : latest(static_cast<size_t>(connections)) {}

    // Sequence modulo the connection count is the connection's own: only
    // its thread writes that place.
    void keep(unsigned sequence, const std::string &request)
    {
        // With 16 connections, sequence 35 goes to place 3 and replaces sequence 19 there.
        latest[sequence % latest.size()] = {sequence, request, true};
        if (sequence % sample_every != 0)
            return;
        // Unlike latest, sampled is shared by the threads, and a push_back may move its elements.
        std::lock_guard<std::mutex> guard(lock);
        sampled.push_back({sequence, request, true});
    }

    // Call it only after the load has ended: it sorts and reads without the lock. The result holds
    // three requests or none, and the same request can appear more than once: when only sequence 0
    // was sampled, it is both the first and the middle.
    std::vector<std::string> first_middle_last()
    {
        // Threads append in the order they get the lock, so 8192 may stand before 4096 until this
        // sort.
        std::sort(sampled.begin(), sampled.end(),
                  [](const kept &a, const kept &b) { return a.sequence < b.sequence; });
        const kept *last = nullptr;
        // The run's last request is the highest sequence among the connections' latest; a
        // connection that sent nothing is passed over.
        for (const kept &each : latest)
            if (each.present && (last == nullptr || each.sequence > last->sequence))
                last = &each;
        if (sampled.empty() || last == nullptr)
            return {};
        // Five samples give index 2 as the middle, a single one gives index 0.
        return {sampled.front().request, sampled[sampled.size() / 2].request, last->request};
    }

  private:
    struct kept
    {
        unsigned sequence = 0;
        std::string request;
        // Tells a place never written from one that holds sequence 0.
        bool present = false;
    };
    std::vector<kept> latest;
    // Guards sampled only; latest needs none, being divided among the connections.
    std::mutex lock;
    std::vector<kept> sampled;
};

// Sends each request again on one connection; how many were refused (400,
// as a token refused is answered).
int refused_replays(const load_target &target, const std::vector<std::string> &requests)
{
    http_connection connection("127.0.0.1", target.port);
    int refused = 0;
    for (const std::string &request : requests)
    {
        http_answer answer;
        // A replay that gets no answer is not counted as refused, so it shows as a gap between
        // replays sent and replays refused. Each replay has a deadline of its own.
        if (connection.exchange(request, g_get_monotonic_time() + exchange_timeout_us, &answer) &&
            answer.status == 400)
            refused++;
    }
    return refused;
}

// GetReplayUri over the busy cases' connections, signed as credentials says.
load_case busy_load(request_credentials credentials, const load_options &options)
{
    load_case spec;
    spec.operations = {replay_operation::get_replay_uri};
    spec.credentials = credentials;
    // The warm-up and the measured cases share this count, so the warm-up opens as many
    // connections as the cases use.
    spec.connections = busy_connections;
    spec.seconds = options.case_seconds;
    spec.max_requests = options.case_requests;
    return spec;
}

busy_account_row run_case(const load_target &target, const char *name, const std::vector<load_account> &accounts,
                          const load_options &options)
{
    load_case spec = busy_load(request_credentials::username_token, options);
    spec.accounts = accounts;
    // At 100000 requests a second, about that many tokens of one account carry the same Created.
    spec.created_in_seconds = true;
    request_sampler sampler(spec.connections);
    // Captured by reference: the sampler has to outlive run_load_case, whose connections call this
    // while it runs.
    spec.on_send = [&sampler](unsigned sequence, const std::string &request) { sampler.keep(sequence, request); };
    fprintf(stderr, "zoz_load: wsd %s, %d connections\n", name, spec.connections);

    busy_account_row row;
    row.name = name;
    row.accounts = accounts.empty() ? 1 : static_cast<int>(accounts.size());
    row.connections = spec.connections;
    row.result = run_load_case(target, spec);
    const std::vector<std::string> replays = sampler.first_middle_last();
    row.replays_sent = static_cast<int>(replays.size());
    row.replays_refused = refused_replays(target, replays);
    return row;
}

// The same load signed with HTTP Digest, which the replay memory never sees:
// what serving it costs (threads' heaps, connection pools) is resident before
// the memory a token costs is measured.
void warm_up_without_tokens(const load_target &target, const load_options &options)
{
    const load_case spec = busy_load(request_credentials::http_digest, options);
    fprintf(stderr, "zoz_load: wsd warm-up with Digest, %d connections\n", spec.connections);
    // The result is dropped; only the memory the run leaves resident in the daemon matters.
    run_load_case(target, spec);
}

// Adds count User accounts to users_file; empty when it could not.
std::vector<load_account> add_accounts(const std::string &users_file, int count)
{
    std::vector<load_account> accounts;
    // Opened for appending, so the accounts already in the file stay.
    std::ofstream stream(users_file, std::ios::app);
    for (int i = 0; i < count; i++)
    {
        load_account account = {"load-" + std::to_string(i), random_password()};
        // The empty list makes reload_with give up before it signals the daemon.
        if (account.password.empty())
            return {};
        stream << "\n[" << account.user << "]\nLevel=User\nPassword=" << account.password << "\n";
        accounts.push_back(std::move(account));
    }
    // Flushing brings out a failed write and puts the whole text in the file before the caller
    // sends SIGHUP.
    if (!stream.flush())
        return {};
    return accounts;
}

// Whether account can log in: wsd has loaded it.
bool logs_in(const load_target &target, const load_account &account)
{
    load_case probe;
    probe.operations = {replay_operation::get_replay_uri};
    probe.credentials = request_credentials::username_token;
    probe.max_requests = 1;
    probe.accounts = {account};
    return run_load_case(target, probe).answered == 1;
}

// Signals the daemon, then polls until the new accounts work, since SIGHUP gives no sign of when
// the reload is done. False when there are no accounts, the signal cannot be sent or the wait runs
// out.
bool reload_with(const load_target &target, const std::vector<load_account> &accounts)
{
    if (accounts.empty() || kill(target.pid, SIGHUP) != 0)
        return false;
    const gint64 deadline = g_get_monotonic_time() + reload_wait_us;
    // Checked between probes only, so a probe already begun may end after the deadline.
    while (g_get_monotonic_time() < deadline)
    {
        // The last account stands at the end of the appended text, so its login is taken to mean
        // that the ones before it are loaded too.
        if (logs_in(target, accounts.back()))
            return true;
        g_usleep(50000);
    }
    return false;
}

const char *yes_no(bool value)
{
    return value ? "yes" : "NO";
}

} // namespace

std::vector<busy_account_row> measure_busy_accounts(const load_target &target, const std::string &users_file,
                                                    const load_options &options)
{
    std::vector<busy_account_row> rows;
    warm_up_without_tokens(target, options);
    rows.push_back(run_case(target, "one account, Created to the second", {}, options));

    // Measured over the second case: by then the memory's index is resident
    // (its pages are touched at random by the first tokens), so what grows is
    // what each further token costs.
    const std::vector<load_account> accounts = add_accounts(users_file, many_accounts);
    if (reload_with(target, accounts))
    {
        // Read after the reload, so that what the new accounts themselves take is not counted as
        // the cost of tokens.
        const long rss_before = process_rss_kib(target.pid);
        rows.push_back(run_case(target, "many accounts, Created to the second", accounts, options));
        const long rss_after = process_rss_kib(target.pid);
        // Guards against a failed reading and a division by zero. Growth of 6250 KiB over 100000
        // answered requests gives 64.0 bytes per token.
        if (rss_before >= 0 && rss_after >= 0 && rows.back().result.answered > 0)
            rows.back().bytes_per_token = static_cast<double>(rss_after - rss_before) * 1024.0 /
                                          static_cast<double>(rows.back().result.answered);
    }
    else
        fprintf(stderr, "zoz_load: wsd did not take the %d load accounts\n", many_accounts);
    return rows;
}

void print_busy_accounts(const std::vector<busy_account_row> &rows, FILE *out)
{
    fprintf(out, "\nBusy accounts: GetReplayUri signed with UsernameTokens, Created to the second\n");
    fprintf(out, "%-38s %8s %5s %10s %8s %7s %10s %8s %11s\n", "case", "accounts", "conns", "answered", "refused",
            "errors", "req/s", "replays", "bytes/token");
    for (const busy_account_row &row : rows)
    {
        fprintf(out, "%-38s %8d %5d %10" G_GINT64_FORMAT " %8" G_GINT64_FORMAT " %7" G_GINT64_FORMAT " %10.0f %4d/%-3d",
                row.name.c_str(), row.accounts, row.connections, row.result.answered, row.result.unexpected_statuses,
                row.result.transport_errors, row.result.requests_per_second, row.replays_refused, row.replays_sent);
        // Negative means not measured, which prints as a dash.
        if (row.bytes_per_token >= 0)
            fprintf(out, " %11.1f\n", row.bytes_per_token);
        else
            fprintf(out, " %11s\n", "-");
    }
    if (rows.empty())
        return;
    const busy_account_row &one = rows.front();
    // The replay goal asks for exactly three replays, so a run that sampled nothing fails it
    // instead of passing with 0 of 0.
    fprintf(out, "Goals, one account: >= %.0f tokens/s with none refused: %.0f/s, %" G_GINT64_FORMAT
                 " refused (%s); every replay refused: %d of %d (%s)\n",
            goal_tokens_per_second, one.result.requests_per_second, one.result.unexpected_statuses,
            yes_no(one.result.requests_per_second >= goal_tokens_per_second && one.result.unexpected_statuses == 0),
            one.replays_refused, one.replays_sent,
            yes_no(one.replays_sent == 3 && one.replays_refused == one.replays_sent));
    for (const busy_account_row &row : rows)
        if (row.bytes_per_token >= 0)
            fprintf(out, "Goal, %s: <= %.0f bytes per remembered token: %.1f (%s)\n", row.name.c_str(),
                    goal_bytes_per_remembered_token, row.bytes_per_token,
                    yes_no(row.bytes_per_token <= goal_bytes_per_remembered_token));
}

// Names go in unescaped, so a case name must hold no quote or backslash. A figure not measured
// stays in the output as -1.0.
std::string busy_accounts_json(const std::vector<busy_account_row> &rows)
{
    g_autoptr(GString) json = g_string_new("[");
    for (size_t i = 0; i < rows.size(); i++)
    {
        const busy_account_row &row = rows[i];
        g_string_append_printf(json,
                               "%s\n    {\"case\": \"%s\", \"accounts\": %d, \"connections\": %d, \"answered\": %" G_GINT64_FORMAT
                               ", \"refused\": %" G_GINT64_FORMAT ", \"transport_errors\": %" G_GINT64_FORMAT
                               ", \"requests_per_second\": %.1f, \"replays_sent\": %d, \"replays_refused\": %d, "
                               "\"bytes_per_token\": %.1f}",
                               i == 0 ? "" : ",", row.name.c_str(), row.accounts, row.connections, row.result.answered,
                               row.result.unexpected_statuses, row.result.transport_errors,
                               row.result.requests_per_second, row.replays_sent, row.replays_refused,
                               row.bytes_per_token);
    }
    g_string_append(json, "\n  ]");
    // The characters are copied into the returned string before g_autoptr frees the GString.
    return json->str;
}
