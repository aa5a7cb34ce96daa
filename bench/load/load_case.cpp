/*
 * Drives one load case with a thread for each connection and folds the threads' tallies into one
 * result. run_load_case() opens the clients and fetches the Digest challenges before the clock
 * starts; then each run_worker() builds, signs, sends and times requests until the deadline passes
 * or the budget is spent. A worker has its own client and tally, and shares the request budget
 * through an atomic counter. The sequence number of a request picks its operation and its token
 * account.
 */
#include "load_case.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "digest_session.h"
#include "http_connection.h"
#include "process_usage.h"
#include "username_token.h"

namespace {

struct worker_tally
{
    std::vector<double> latencies_us;
    gint64 transport_errors = 0;
    gint64 unexpected_statuses = 0;
};

// One connection's client: its socket and, for Digest, its session.
struct client
{
    std::unique_ptr<http_connection> connection;
    std::unique_ptr<digest_session> digest;
};

replay_operation operation_at(const load_case &spec, unsigned sequence)
{
    // The operations must not be empty, as the modulo would divide by zero.
    return spec.operations[sequence % spec.operations.size()];
}

// The request of the envelope made with header, signed as the case signs: a
// fresh UsernameToken as header, or the connection's next Digest authorization.
std::string signed_request(const load_target &target, const load_case &spec, client *c, unsigned sequence,
                           const std::function<std::string(const std::string &header)> &envelope)
{
    // With 3 accounts, sequence 7 signs with accounts[1]. The accounts matter for tokens alone: a
    // Digest session keeps the target's user it was made with.
    const load_account signer = spec.accounts.empty() ? load_account{target.user, target.password}
                                                      : spec.accounts[sequence % spec.accounts.size()];
    const std::string header =
        spec.credentials == request_credentials::username_token
            ? username_token_header(signer.user, signer.password,
                                    spec.created_in_seconds ? created_precision::seconds
                                                            : created_precision::microseconds)
            : std::string();
    const std::string authorization =
        c->digest ? c->digest->authorization("POST", soap_request_target) : std::string();
    return soap_http_request(envelope(header), authorization, false);
}

std::string request_for(const load_target &target, const load_case &spec, client *c, unsigned sequence)
{
    return signed_request(target, spec, c, sequence, [&](const std::string &header) {
        return replay_envelope(operation_at(spec, sequence), header, sequence);
    });
}

// The rest of a search: the results of the search the FindRecordings
// answered with found opened, then its end; the first answer that is no 200,
// else the end's, into *answer. False when no answer came.
bool finish_search(const load_target &target, const load_case &spec, client *c, unsigned sequence,
                   const http_answer &found, http_answer *answer)
{
    // Both follow-up requests reuse the caller's sequence, so a token case signs them with the
    // account that opened the search.
    const std::string token = search_token_of(found.body);
    for (auto envelope : {search_results_envelope, end_search_envelope})
    {
        const std::string request = signed_request(target, spec, c, sequence, [&](const std::string &header) {
            return envelope(header, token);
        });
        *answer = http_answer();
        if (!c->connection->exchange(request, g_get_monotonic_time() + exchange_timeout_us, answer))
            return false;
        // True says that an answer came, not that it was a good one: the caller counts its status.
        if (answer->status != 200)
            return true;
    }
    return true;
}

// Asks once without credentials, so that the connection's Digest session
// has a challenge to answer; not counted in the case.
bool take_first_challenge(const load_case &spec, client *c)
{
    http_answer answer;
    const std::string request =
        soap_http_request(replay_envelope(spec.operations[0], "", 0), "", false);
    // The 401 is what carries the challenge, so an answer with another status is a failure here.
    return c->connection->exchange(request, g_get_monotonic_time() + exchange_timeout_us, &answer) &&
           answer.status == 401 && c->digest->take_challenge(http_header_values(answer, "WWW-Authenticate"));
}

void run_worker(const load_target &target, const load_case &spec, client *c, unsigned first_sequence,
                std::atomic<gint64> *budget, gint64 deadline, worker_tally *tally)
{
    // Worker i takes the numbers i, i + N, i + 2N and so on, which keeps the workers' numbers
    // apart. With 4 connections and 3 operations, worker 0 takes 0, 4, 8 and so operations 0, 1,
    // 2; with 2 operations it would stay on operation 0.
    const unsigned stride = static_cast<unsigned>(spec.connections);
    // The deadline is tested first, so no budget is taken once it has passed. fetch_sub gives the
    // value before the subtraction: a budget of 1 admits one request, and a worker stops at its
    // first value of 0 or less, which leaves the signed counter negative.
    for (unsigned sequence = first_sequence; g_get_monotonic_time() < deadline && budget->fetch_sub(1) > 0;
         sequence += stride)
    {
        // Reconnecting happens before start is taken, so it counts in the case's time but not in a
        // latency. If it fails, the exchange below fails at once, counts as a transport error, and
        // the next round tries again. The Digest session outlives the socket.
        if (!c->connection->is_open())
            c->connection = std::make_unique<http_connection>("127.0.0.1", target.port);
        const std::string request = request_for(target, spec, c, sequence);
        if (spec.on_send)
            spec.on_send(sequence, request);
        http_answer answer;
        const gint64 start = g_get_monotonic_time();
        if (!c->connection->exchange(request, start + exchange_timeout_us, &answer))
        {
            tally->transport_errors++;
            continue;
        }
        // A search takes one unit of the budget and gives one latency, although it makes three
        // exchanges when all goes well; on_send gets the first request alone.
        if (answer.status == 200 && operation_at(spec, sequence) == replay_operation::find_recordings_then_results)
        {
            const http_answer found = std::move(answer);
            answer = http_answer();
            if (!finish_search(target, spec, c, sequence, found, &answer))
            {
                tally->transport_errors++;
                continue;
            }
        }
        const gint64 end = g_get_monotonic_time();
        if (answer.status == 200)
        {
            tally->latencies_us.push_back(static_cast<double>(end - start));
            continue;
        }
        tally->unexpected_statuses++;
        // A refused Digest answer carries fresh challenges: go on with them.
        if (answer.status == 401 && c->digest)
            c->digest->take_challenge(http_header_values(answer, "WWW-Authenticate"));
    }
}

} // namespace

const char *request_credentials_name(request_credentials credentials)
{
    switch (credentials)
    {
    case request_credentials::none:
        return "none";
    case request_credentials::username_token:
        return "token";
    case request_credentials::http_digest:
        return "digest";
    }
    // Reached by a value outside the enumerators. With no default label, the compiler can warn
    // when a new enumerator has no case.
    return "";
}

load_result run_load_case(const load_target &target, const load_case &spec)
{
    load_result result;
    std::vector<client> clients(static_cast<size_t>(spec.connections));
    for (client &c : clients)
    {
        c.connection = std::make_unique<http_connection>("127.0.0.1", target.port);
        if (spec.credentials != request_credentials::http_digest)
            continue;
        c.digest = std::make_unique<digest_session>(target.user, target.password);
        // A failure of either kind, a lost connection or a wrong answer, adds one unexpected
        // status, and the client's worker still runs.
        if (!take_first_challenge(spec, &c))
            result.unexpected_statuses++;
    }

    // Sized before the threads start: each thread holds a pointer to its element, which a later
    // resize could move.
    std::vector<worker_tally> tallies(clients.size());
    std::atomic<gint64> budget(spec.max_requests);
    // Read after the challenges were fetched, so that their cost stays out of the CPU figure.
    const double cpu_before = process_cpu_seconds(target.pid);
    const gint64 start = g_get_monotonic_time();
    const gint64 deadline = start + static_cast<gint64>(spec.seconds * G_USEC_PER_SEC);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < clients.size(); i++)
        workers.emplace_back(run_worker, std::cref(target), std::cref(spec), &clients[i], static_cast<unsigned>(i),
                             &budget, deadline, &tallies[i]);
    for (std::thread &worker : workers)
        worker.join();
    // The measured time, which can pass spec.seconds: an exchange begun just before the deadline
    // may still run until its own timeout.
    result.seconds = static_cast<double>(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
    const double cpu_after = process_cpu_seconds(target.pid);

    std::vector<double> latencies;
    for (worker_tally &tally : tallies)
    {
        latencies.insert(latencies.end(), tally.latencies_us.begin(), tally.latencies_us.end());
        result.transport_errors += tally.transport_errors;
        result.unexpected_statuses += tally.unexpected_statuses;
    }
    result.answered = static_cast<gint64>(latencies.size());
    result.requests_per_second = result.seconds > 0 ? static_cast<double>(result.answered) / result.seconds : 0.0;
    result.latency = summarize_latencies(&latencies);
    // CPU time spent on refused requests stays in the difference, so errors raise the figure.
    // Without both readings and at least one 200 answer it keeps its -1.
    if (cpu_before >= 0 && cpu_after >= 0 && result.answered > 0)
        result.cpu_us_per_request = (cpu_after - cpu_before) * G_USEC_PER_SEC / static_cast<double>(result.answered);
    return result;
}
