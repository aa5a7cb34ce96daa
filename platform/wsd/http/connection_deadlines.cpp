/*
 * Keeps a list of watched connections, each with a due time and state flags, and runs one thread
 * that shuts down the sockets of those past due. The connection's side adds an entry, marks it
 * answering or streaming, marks it answered to start a new deadline, and removes it at the end.
 * One mutex guards the list, the flags and the counters, so the thread never sees a half-made
 * change.
 */
#include "connection_deadlines.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "wsd_error.h"

struct connection_watch
{
    int fd;
    gint64 due; // monotonic time by which the request must have arrived whole
    bool answering;
    bool streaming;
    bool expired;
    // The entry's own place in the list, so that removal needs no search; list iterators stay
    // valid while other entries come and go.
    std::list<connection_watch>::iterator self;
};

struct connection_deadlines
{
    gint64 request_us;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::list<connection_watch> watches;
    size_t expired = 0;
    std::thread watcher;
};

namespace {

// How often deadlines are looked at: a late connection lives at most this much longer.
constexpr auto check_interval = std::chrono::milliseconds(200);

void watch(connection_deadlines *deadlines)
{
    std::unique_lock<std::mutex> guard(deadlines->lock);
    while (!deadlines->stopping)
    {
        // Waiting releases the lock, which lets the other calls in between rounds. An early
        // wake-up only brings the next look forward, so no condition is tested here.
        deadlines->wake.wait_for(guard, check_interval);
        const gint64 now = g_get_monotonic_time();
        for (connection_watch &each : deadlines->watches)
        {
            if (each.answering || each.streaming || each.expired || each.due > now)
                continue;
            // Under the lock: the descriptor is still the connection's own.
            shutdown(each.fd, SHUT_RDWR);
            // The entry stays listed until its connection is removed; the mark keeps later rounds
            // from shutting it down and counting it again.
            each.expired = true;
            deadlines->expired++;
        }
    }
}

} // namespace

connection_deadlines *connection_deadlines_start(gint64 request_us, GError **error)
{
    auto deadlines = std::make_unique<connection_deadlines>();
    deadlines->request_us = request_us;
    try
    {
        deadlines->watcher = std::thread(watch, deadlines.get());
    }
    catch (const std::system_error &failure)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot start the request deadline watcher: %s",
                    failure.what());
        return nullptr;
    }
    return deadlines.release();
}

void connection_deadlines_stop(connection_deadlines *deadlines)
{
    {
        // The lock must be released before join: the watcher needs it to return from its wait and
        // see stopping.
        std::lock_guard<std::mutex> guard(deadlines->lock);
        deadlines->stopping = true;
    }
    deadlines->wake.notify_all();
    deadlines->watcher.join();
    delete deadlines;
}

connection_watch *connection_deadlines_add(connection_deadlines *deadlines, int fd)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    deadlines->watches.push_front({fd, g_get_monotonic_time() + deadlines->request_us, false, false, false, {}});
    connection_watch *added = &deadlines->watches.front();
    // The iterator exists only once the entry is in the list, hence the empty one above. The
    // returned pointer stays valid until the entry is removed.
    added->self = deadlines->watches.begin();
    return added;
}

void connection_deadlines_remove(connection_deadlines *deadlines, connection_watch *watch)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    deadlines->watches.erase(watch->self);
}

void connection_deadlines_answering(connection_deadlines *deadlines, connection_watch *watch)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    watch->answering = true;
}

void connection_deadlines_stream(connection_deadlines *deadlines, connection_watch *watch)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    watch->streaming = true;
}

void connection_deadlines_answered(connection_deadlines *deadlines, connection_watch *watch)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    // Both flags are cleared, so this ends a stream as well as an answer. An expired mark is kept.
    watch->answering = false;
    watch->streaming = false;
    watch->due = g_get_monotonic_time() + deadlines->request_us;
}

size_t connection_deadlines_owed(connection_deadlines *deadlines)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    size_t owed = 0;
    for (const connection_watch &each : deadlines->watches)
    {
        int unread = 0;
        if (each.streaming)
            continue;
        // Unread input counts only while the socket has not been shut down for lateness, and a
        // failed ioctl counts as none. One connection being answered, one idle with 20 unread
        // bytes and one stream give 2.
        if (each.answering || (!each.expired && ioctl(each.fd, FIONREAD, &unread) == 0 && unread > 0))
            owed++;
    }
    return owed;
}

size_t connection_deadlines_expired(connection_deadlines *deadlines)
{
    std::lock_guard<std::mutex> guard(deadlines->lock);
    return deadlines->expired;
}
