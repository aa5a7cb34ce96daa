/*
 * A dedicated thread sleeps in poll on the listening socket and an eventfd, and when connections
 * are pending it accepts them one after another and passes each descriptor to the handler on that
 * same thread. Starting makes the socket non-blocking and creates the eventfd before the thread
 * runs, because the thread relies on both from its first step. Stopping writes to the eventfd,
 * joins the thread and then frees the state, so no handler call is running once the stop has
 * returned.
 */
#include "listener_acceptor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <system_error>
#include <thread>

#include "warning_rate_limit.h"
#include "wsd_error.h"

struct listener_acceptor
{
    int listen_fd;
    accepted_handler handler;
    // Handed to the handler unchanged; it must stay valid until listener_acceptor_stop returns.
    void *context;
    int wake_fd = -1; // written once to stop
    std::thread thread;
    warning_rate_limit log_limit;
};

namespace {

// Out of descriptors or memory: the connection stays in the backlog, and
// accepting waits this long before it tries again instead of spinning.
constexpr int starved_pause_ms = 10;

bool starved(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void accept_all(listener_acceptor *acceptor)
{
    pollfd waits[2] = {{acceptor->listen_fd, POLLIN, 0}, {acceptor->wake_fd, POLLIN, 0}};
    for (;;)
    {
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before accepting, so a stop request wins over connections that became ready in
        // the same poll.
        if (waits[1].revents)
            return;
        for (;;)
        {
            sockaddr_storage address;
            // accept4 overwrites this with the address's real size, so it is set afresh for each
            // connection.
            socklen_t length = sizeof address;
            const int fd = accept4(acceptor->listen_fd, reinterpret_cast<sockaddr *>(&address), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
            {
                acceptor->handler(acceptor->context, fd, reinterpret_cast<sockaddr *>(&address), length);
                continue;
            }
            const int error = errno;
            if (starved(error))
            {
                unsigned held_back = 0;
                if (acceptor->log_limit.allow(g_get_monotonic_time(), &held_back))
                    g_warning("http: cannot accept a connection: %s (%u more held back)", g_strerror(error),
                              held_back);
                // Waits on the eventfd alone: the listening socket is still readable and would end
                // the pause at once. A stop cuts the pause short, and since the eventfd is never
                // read, the next outer poll sees it again.
                poll(&waits[1], 1, starved_pause_ms);
            }
            // EAGAIN: all taken; a connection that failed before it was
            // accepted (ECONNABORTED and the like) is simply gone.
            if (error == EAGAIN || starved(error))
                break;
        }
    }
}

} // namespace

listener_acceptor *listener_acceptor_start(int listen_fd, accepted_handler handler, void *context, GError **error)
{
    auto acceptor = std::make_unique<listener_acceptor>();
    acceptor->listen_fd = listen_fd;
    acceptor->handler = handler;
    acceptor->context = context;
    // Accepting goes on until none is left, never blocking there.
    const int flags = fcntl(listen_fd, F_GETFL);
    if (flags < 0 || fcntl(listen_fd, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot make the listening socket non-blocking: %s",
                    g_strerror(errno));
        return nullptr;
    }
    acceptor->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (acceptor->wake_fd < 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot make the acceptor's wake-up: %s", g_strerror(errno));
        return nullptr;
    }
    try
    {
        acceptor->thread = std::thread(accept_all, acceptor.get());
    }
    catch (const std::system_error &failure)
    {
        // The struct has no destructor that closes descriptors, so the eventfd is closed by hand
        // here.
        close(acceptor->wake_fd);
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot start accepting: %s", failure.what());
        return nullptr;
    }
    return acceptor.release();
}

void listener_acceptor_stop(listener_acceptor *acceptor)
{
    const eventfd_t one = 1;
    // An eventfd write of 1 cannot fail short of overflow.
    (void)eventfd_write(acceptor->wake_fd, one);
    // Joined before the close and delete, since the thread polls wake_fd and reads the struct
    // until it ends.
    acceptor->thread.join();
    close(acceptor->wake_fd);
    delete acceptor;
}
