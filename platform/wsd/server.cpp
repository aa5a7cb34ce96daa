/*
 * Blocks the stop signals, starts the server, then parks the calling thread in sigwait until one
 * arrives and stops the server.
 */
#include "server.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>

#include "wsd_error.h"

namespace {

gboolean block_stop_signals(sigset_t *stop_signals, GError **error)
{
    sigemptyset(stop_signals);
    sigaddset(stop_signals, SIGINT);
    sigaddset(stop_signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, stop_signals, nullptr) != 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot block the stop signals");
        return FALSE;
    }
    return TRUE;
}

} // namespace

gboolean server_run(http_server_setup setup, GError **error)
{
    // A peer that closes early must not kill the process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    if (!block_stop_signals(&stop_signals, error))
        return FALSE;
    // The URLs are copied first because setup is moved into http_server_start and cannot be read
    // afterwards.
    std::vector<std::string> urls;
    for (const listener &each : setup.plain)
        urls.push_back(each.url);
    for (const listener &each : setup.tls)
        urls.push_back(each.url);
    http_server *server = http_server_start(std::move(setup), error);
    if (!server)
        return FALSE;
    for (const std::string &url : urls)
        printf("listening on %s\n", url.c_str());
    // Output to a pipe or file is buffered, so unflushed lines could stay unseen during the wait.
    fflush(stdout);
    int received = 0;
    // A nonzero return is an error, not a signal, so the wait is repeated.
    while (sigwait(&stop_signals, &received) != 0)
        ;
    http_server_stop(server);
    return TRUE;
}
