/*
 * Turns stop signals into a callback on the main loop. stop_signals_block masks the set made by
 * waited_signals, and stop_signals_watch opens a signalfd over the same set, whose readable events
 * go to on_signal. Blocking has to come first: an unblocked signal would take its default action
 * instead of waiting in the descriptor.
 */
#include "stop_signals.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct watch
{
    void (*stopped)(gpointer);
    gpointer data;
};

void waited_signals(sigset_t *set)
{
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGHUP);
}

gboolean on_signal(gint fd, GIOCondition, gpointer data)
{
    signalfd_siginfo received = {};
    // Takes one signal per dispatch; if another is pending, the descriptor stays readable and the
    // loop calls again. The descriptor is non-blocking, so a read that finds nothing returns here
    // instead of stalling the loop.
    if (read(fd, &received, sizeof received) != sizeof received)
        return G_SOURCE_CONTINUE;
    if (received.ssi_signo == SIGHUP)
        return G_SOURCE_CONTINUE;
    const auto *each = static_cast<const watch *>(data);
    each->stopped(each->data);
    return G_SOURCE_CONTINUE;
}

} // namespace

gboolean stop_signals_block(GError **error)
{
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    waited_signals(&set);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "cannot block the stop signals");
        return FALSE;
    }
    return TRUE;
}

gboolean stop_signals_watch(void (*stopped)(gpointer), gpointer data, GError **error)
{
    sigset_t set;
    waited_signals(&set);
    const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
    {
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "cannot read the stop signals: %s",
                    g_strerror(errno));
        return FALSE;
    }
    // Kept for the life of the process, as the signals' descriptor is.
    g_unix_fd_add_full(G_PRIORITY_HIGH, fd, G_IO_IN, on_signal, new watch{stopped, data},
                       [](gpointer each) { delete static_cast<watch *>(each); });
    return TRUE;
}
