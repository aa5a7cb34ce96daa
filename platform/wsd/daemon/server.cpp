/*
 * Runs the HTTP server until a stop signal is taken with sigwait. Both public functions build the
 * same signal set, so what is blocked first is exactly what is waited for later. Because signals
 * are taken in an ordinary loop, the reload and stopping callbacks are free of the limits of a
 * signal handler.
 */
#include "server.h"

#include <signal.h>
#include <stdio.h>

#include "wsd_error.h"

namespace {

void stop_and_reload_signals(sigset_t *waited)
{
    sigemptyset(waited);
    sigaddset(waited, SIGINT);
    sigaddset(waited, SIGTERM);
    sigaddset(waited, SIGHUP);
}

} // namespace

gboolean server_block_signals(GError **error)
{
    // A peer that closes early must not kill the process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t waited;
    stop_and_reload_signals(&waited);
    if (pthread_sigmask(SIG_BLOCK, &waited, nullptr) != 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot block the stop and reload signals");
        return FALSE;
    }
    return TRUE;
}

gboolean server_run(http_server_setup setup, const server_events &events, GError **error)
{
    sigset_t waited;
    stop_and_reload_signals(&waited);
    // Copied before setup is moved into http_server_start, as they are printed only after the
    // start succeeded.
    std::vector<std::string> urls;
    for (const listener &each : setup.listeners)
        urls.push_back(each.url);
    http_server *server = http_server_start(std::move(setup), error);
    if (!server)
        return FALSE;
    if (events.started && !events.started(error))
    {
        http_server_stop(server);
        return FALSE;
    }
    for (const std::string &url : urls)
        printf("listening on %s\n", url.c_str());
    // stdout to a pipe or file is buffered in blocks, so without this the lines could stay unseen
    // while the loop waits.
    fflush(stdout);
    for (;;)
    {
        int received = 0;
        if (sigwait(&waited, &received) != 0)
            continue;
        if (received != SIGHUP)
            break;
        if (events.reload)
            events.reload();
    }
    if (events.stopping)
        events.stopping();
    http_server_stop(server);
    return TRUE;
}
