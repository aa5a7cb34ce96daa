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

#include "warning_rate_limit.h"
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

// How long the loop stops watching the listeners after an accept failed for
// lack of resources; stop signals are still watched meanwhile.
constexpr int backoff_milliseconds = 100;

enum class accept_result
{
    done,      // a connection was handed over, or there was none to take
    exhausted, // the pending connection stays queued until resources free up
};

accept_result accept_one(int listening, worker_pool *pool, warning_rate_limit *failures_logged)
{
    int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
    {
        const int failure = errno;
        // The client gave up before we got to it, or a signal came: nothing to do.
        if (failure == EAGAIN || failure == EINTR || failure == ECONNABORTED)
            return accept_result::done;
        unsigned held_back = 0;
        if (failures_logged->allow(g_get_monotonic_time(), &held_back))
        {
            if (held_back > 0)
                g_warning("accepting a connection failed: %s (%u more since the last warning)",
                          g_strerror(failure), held_back);
            else
                g_warning("accepting a connection failed: %s", g_strerror(failure));
        }
        return server_accept_should_back_off(failure) ? accept_result::exhausted : accept_result::done;
    }
    // Small responses on kept-alive connections must not wait for Nagle.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    worker_pool_submit(pool, fd);
    return accept_result::done;
}

} // namespace

bool server_accept_should_back_off(int error_number)
{
    switch (error_number)
    {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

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

    warning_rate_limit failures_logged;
    bool backing_off = false;
    for (;;)
    {
        // While backing off only the stop descriptor (the last) is watched:
        // the connection that could not be accepted is still pending and
        // would wake the poll at once.
        pollfd *polled = backing_off ? &watched.back() : watched.data();
        const nfds_t count = backing_off ? 1 : watched.size();
        const int ready = poll(polled, count, backing_off ? backoff_milliseconds : -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "waiting for connections failed: %s",
                        g_strerror(errno));
            return FALSE;
        }
        if (watched.back().revents)
            break;
        if (backing_off)
        {
            backing_off = false;
            continue;
        }
        for (size_t i = 0; i + 1 < watched.size() && !backing_off; i++)
            if (watched[i].revents & POLLIN)
                backing_off = accept_one(watched[i].fd, pool.get(), &failures_logged) == accept_result::exhausted;
    }
    return TRUE;
}
