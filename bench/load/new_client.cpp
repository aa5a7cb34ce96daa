/*
 * Opens the idle connections first, then runs clients one after another, each on a connection of
 * its own, timed from before its connect until its answer is checked. The idle ones stay in a
 * vector until the function returns, so they are held through the whole measurement. Only good
 * answers give a latency; the rest count as failures.
 */
#include "new_client.h"

#include <memory>
#include <string>
#include <vector>

#include "http_connection.h"
#include "soap_requests.h"

namespace {

// Idle connections come from 127.0.0.2 to 127.0.0.8, so that none of those
// addresses passes wsd's default limit of 32 connections.
constexpr int idle_sources = 7;

} // namespace

new_client_result measure_new_client(int port, int idle, double seconds, gint64 max_requests)
{
    new_client_result result;
    result.idle_wanted = idle;
    std::vector<std::unique_ptr<http_connection>> held;
    for (int i = 0; i < idle; i++)
    {
        const std::string source = "127.0.0." + std::to_string(2 + i % idle_sources);
        auto connection = std::make_unique<http_connection>(source.c_str(), port);
        if (connection->is_open())
            held.push_back(std::move(connection));
    }
    result.idle_held = static_cast<int>(held.size());

    const std::string request =
        soap_http_request(replay_envelope(replay_operation::get_service_capabilities, "", 0), "", true);
    std::vector<double> latencies;
    // Checked only between clients, so the last one may finish after it.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    for (gint64 i = 0; i < max_requests && g_get_monotonic_time() < deadline; i++)
    {
        const gint64 start = g_get_monotonic_time();
        http_connection client("127.0.0.1", port);
        http_answer answer;
        if (client.exchange(request, start + exchange_timeout_us, &answer) && answer.status == 200 &&
            answer.body.find("Envelope>") != std::string::npos)
            latencies.push_back(static_cast<double>(g_get_monotonic_time() - start));
        else
            result.failures++;
    }
    result.answered = static_cast<gint64>(latencies.size());
    result.latency = summarize_latencies(&latencies);
    return result;
}
