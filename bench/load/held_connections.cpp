/*
 * Measures how a server treats new clients while many other connections are held open, and what an
 * idle kept-alive connection costs it in memory. For the first, an attacker object holds the
 * connections from a thread of its own while measure_beside_held sends one request after another
 * on fresh connections and times them. For the second, keep_alive_kib_per_connection compares
 * resident memory before and after opening connections that are each answered once. Many
 * descriptors are open at a time, which raise_open_files_limit makes room for if it is called
 * beforehand.
 */
#include "held_connections.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "http_connection.h"
#include "loopback_connect.h"
#include "process_usage.h"
#include "soap_requests.h"
#include "tls_client.h"

namespace {

// How often the attacker looks at its connections, how many it opens anew
// each time at most, and how often a trickling one gets its next byte.
constexpr gint64 look_interval_us = 100 * 1000;
// With 1000 connections closed at once, reopening them takes ten looks, about a second.
constexpr int reopened_per_look = 100;
constexpr gint64 trickle_interval_us = G_USEC_PER_SEC;
// Connections that warm wsd up before its memory per connection is measured.
constexpr int warm_up_connections = 32;
// Time for the first connections to reach the server before clients come.
constexpr gint64 settle_us = 1500 * 1000;

// Spreads the connections over the addresses in turn: index 250 with 20 addresses gives
// 127.1.0.11. addresses must be from 1 to 255 to fit the last part.
std::string attacker_source(int index, int addresses)
{
    return "127.1.0." + std::to_string(1 + index % addresses);
}

// A non-blocking connection from source; -1 when none can be opened now.
int open_from(const std::string &source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // EINPROGRESS is the usual result on a non-blocking socket: the connection completes later.
    if (loopback_connect(fd, source.c_str(), port) != 0 && errno != EINPROGRESS)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed (or reset) fd.
bool closed_by_peer(int fd)
{
    char byte;
    // Peeking leaves received bytes in place. A result of 0 is an orderly close; an error that
    // only means no data yet or not yet connected counts as open.
    const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
}

// Keeps a fixed number of connections open, replacing those the server closes. After the
// constructor starts the thread, the descriptors and byte counts belong to run alone until the
// join; other threads share only the two atomics with it.
class attacker
{
  public:
    attacker(int port, held_shape shape, int connections, int addresses)
        : port(port), addresses(addresses), fds(static_cast<size_t>(connections), -1),
          sent(static_cast<size_t>(connections), 0)
    {
        // Only this shape sends anything; for the others trickled stays empty. At one byte a
        // second, a text of 200 bytes lasts more than three minutes, and its last byte is never
        // sent.
        if (shape == held_shape::trickling_head)
            trickled = soap_http_request(replay_envelope(replay_operation::get_service_capabilities, "", 0), "", true)
                           .substr(0, 200);
        for (size_t i = 0; i < fds.size(); i++)
            fds[i] = open_from(attacker_source(static_cast<int>(i), addresses), port);
        // Started last, when the descriptors and the text that run uses are in place.
        thread = std::thread(&attacker::run, this);
    }

    ~attacker()
    {
        // The thread has to end before the descriptors are closed, as it still uses them; it
        // notices the flag after its current sleep.
        stopping = true;
        thread.join();
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }

    // Connections open from the attacker's side.
    int held()
    {
        // The count from the thread's latest look, and 0 before the first one.
        return open_now.load();
    }

  private:
    void run()
    {
        gint64 next_trickle = g_get_monotonic_time() + trickle_interval_us;
        while (!stopping)
        {
            int reopened = 0, open = 0;
            for (size_t i = 0; i < fds.size(); i++)
            {
                if (fds[i] >= 0 && closed_by_peer(fds[i]))
                {
                    close(fds[i]);
                    fds[i] = -1;
                }
                if (fds[i] < 0 && reopened < reopened_per_look)
                {
                    // An attempt that fails counts towards the limit as well and is made again at
                    // a later look.
                    fds[i] = open_from(attacker_source(static_cast<int>(i), addresses), port);
                    sent[i] = 0;
                    reopened++;
                }
                open += fds[i] >= 0;
            }
            open_now = open;
            const gint64 now = g_get_monotonic_time();
            if (!trickled.empty() && now >= next_trickle)
            {
                // Counted from now, so a late look sends one byte and does not catch up on missed
                // ones.
                next_trickle = now + trickle_interval_us;
                // Never the whole head: the request stays unfinished.
                for (size_t i = 0; i < fds.size(); i++)
                    if (fds[i] >= 0 && sent[i] + 1 < trickled.size() &&
                        send(fds[i], &trickled[sent[i]], 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1)
                        sent[i]++;
            }
            g_usleep(look_interval_us);
        }
    }

    int port;
    int addresses;
    std::string trickled;
    // One place per connection, -1 while it has none.
    std::vector<int> fds;
    // How many bytes of trickled each connection has sent; back to 0 when it is opened anew.
    std::vector<size_t> sent;
    std::atomic<bool> stopping{false};
    std::atomic<int> open_now{0};
    std::thread thread;
};

} // namespace

const char *held_shape_name(held_shape shape)
{
    switch (shape)
    {
    case held_shape::idle:
        return "idle";
    case held_shape::trickling_head:
        return "trickling head";
    case held_shape::silent_tls:
        return "silent TLS";
    }
    return "";
}

held_result measure_beside_held(int port, held_shape shape, int connections, int addresses, double seconds,
                                gint64 max_requests)
{
    held_result result;
    result.shape = shape;
    result.wanted = connections;
    result.addresses = addresses;
    attacker attack(port, shape, connections, addresses);
    g_usleep(settle_us);

    const std::string request =
        soap_http_request(replay_envelope(replay_operation::get_service_capabilities, "", 0), "", true);
    std::vector<double> latencies;
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    // Ends at the request limit or the deadline, whichever comes first; an exchange begun just
    // before the deadline may still run to its own timeout.
    for (gint64 i = 0; i < max_requests && g_get_monotonic_time() < deadline; i++)
    {
        const gint64 start = g_get_monotonic_time();
        bool answered;
        if (shape == held_shape::silent_tls)
            answered = tls_exchange(port, request, start + exchange_timeout_us) == 200;
        else
        {
            // A new connection for each request, made after the clock started, so connecting is
            // part of the latency.
            http_connection client("127.0.0.1", port);
            http_answer answer;
            answered = client.exchange(request, start + exchange_timeout_us, &answer) && answer.status == 200 &&
                       answer.body.find("Envelope>") != std::string::npos;
        }
        // Failures are left out of the latencies and show only in their own count.
        if (answered)
            latencies.push_back(static_cast<double>(g_get_monotonic_time() - start));
        else
            result.failures++;
    }
    result.held = attack.held();
    result.answered = static_cast<gint64>(latencies.size());
    result.latency = summarize_latencies(&latencies);
    return result;
}

namespace {

// Opens connections kept alive, each answered once; empty when one fails.
std::vector<std::unique_ptr<http_connection>> answered_once(int port, int connections)
{
    // The last argument differs from the other requests here, since these connections have to stay
    // open after the answer.
    const std::string request =
        soap_http_request(replay_envelope(replay_operation::get_service_capabilities, "", 0), "", false);
    std::vector<std::unique_ptr<http_connection>> kept;
    for (int i = 0; i < connections; i++)
    {
        kept.push_back(std::make_unique<http_connection>(("127.0.0." + std::to_string(2 + i % 20)).c_str(), port));
        http_answer answer;
        if (!kept.back()->exchange(request, g_get_monotonic_time() + exchange_timeout_us, &answer) ||
            answer.status != 200)
            return {};
    }
    return kept;
}

} // namespace

// Gives -1 when the count does not exceed the warm-up, a connection fails or memory cannot be
// read.
double keep_alive_kib_per_connection(int port, GPid pid, int connections)
{
    // A few first, closed again, leave every thread's own memory made; the
    // memory they leave free serves as many of the next, so the growth is
    // that of the rest.
    if (connections <= warm_up_connections || answered_once(port, warm_up_connections).empty())
        return -1;
    // Gives the server time to drop the closed warm-up connections before the first reading.
    g_usleep(settle_us);
    const long before = process_rss_kib(pid);
    // Held in a local so that the connections are still open when memory is read again.
    const auto kept = answered_once(port, connections);
    const long after = process_rss_kib(pid);
    if (kept.empty() || before < 0 || after < 0)
        return -1;
    // With 1032 connections and growth of 10000 KiB, 1000 are counted and each costs 10 KiB.
    return static_cast<double>(after - before) / (connections - warm_up_connections);
}

void raise_open_files_limit(void)
{
    rlimit open_files;
    if (getrlimit(RLIMIT_NOFILE, &open_files) != 0 || open_files.rlim_cur == open_files.rlim_max)
        return;
    // A process may raise its soft limit up to the hard one without privileges.
    open_files.rlim_cur = open_files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &open_files);
}
