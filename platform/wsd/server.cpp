#include "server.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "worker_pool.h"
#include "wsd_error.h"

namespace {

struct fd_closer
{
    void operator()(int *fd) const
    {
        if (*fd >= 0)
            close(*fd);
    }
};

int open_stop_signals(GError **error)
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot block the stop signals");
        return -1;
    }
    int fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (fd < 0)
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot watch the stop signals: %s", g_strerror(errno));
    return fd;
}

void accept_one(int listening, worker_pool *pool)
{
    int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
    {
        // The client gave up before we got to it, or a signal came: nothing to do.
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
            g_warning("accepting a connection failed: %s", g_strerror(errno));
        return;
    }
    // Small responses on kept-alive connections must not wait for Nagle.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    worker_pool_submit(pool, fd);
}

} // namespace

gboolean server_run(const std::vector<listener> &listeners, int threads, GError **error)
{
    // A peer that closes early must not kill the process.
    signal(SIGPIPE, SIG_IGN);
    int stop = open_stop_signals(error);
    if (stop < 0)
        return FALSE;
    std::unique_ptr<int, fd_closer> stop_holder(&stop);

    std::unique_ptr<worker_pool, decltype(&worker_pool_stop)> pool(worker_pool_start(threads, error),
                                                                    worker_pool_stop);
    if (!pool)
        return FALSE;

    std::vector<pollfd> watched;
    for (const listener &each : listeners)
    {
        watched.push_back({each.fd, POLLIN, 0});
        printf("listening on %s\n", each.url.c_str());
    }
    fflush(stdout);
    watched.push_back({stop, POLLIN, 0});

    for (;;)
    {
        if (poll(watched.data(), watched.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "waiting for connections failed: %s",
                        g_strerror(errno));
            return FALSE;
        }
        if (watched.back().revents)
            break;
        for (size_t i = 0; i + 1 < watched.size(); i++)
            if (watched[i].revents & POLLIN)
                accept_one(watched[i].fd, pool.get());
    }
    return TRUE;
}
