#include "worker_pool.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "connection_state.h"
#include "device_address.h"
#include "dispatch.h"
#include "request_context.h"
#include "security.h"
#include "soap_context_ptr.h"
#include "warning_rate_limit.h"
#include "wsd_error.h"

namespace {

// Connections waiting for a worker beyond the pool's limit are refused, so a
// flood of connections cannot grow the queue without bound; the limit is
// never above this, and lower when descriptors are scarce.
constexpr size_t max_waiting_connections = 1024;
// Descriptors kept free of waiting connections besides one connection and
// one file per worker: standard streams, listeners, the signal descriptor,
// the log, files opened while starting or serving.
constexpr rlim_t reserved_descriptors = 64;

struct worker
{
    soap_context_ptr soap;
    int connection = -1; // being served; guarded by the pool's mutex
    std::thread thread;
};

} // namespace

struct worker_pool
{
    std::mutex mutex;
    std::condition_variable work;
    std::deque<int> waiting;
    size_t waiting_limit = max_waiting_connections;
    warning_rate_limit refusals_logged; // guarded by the mutex
    bool stopping = false;
    std::vector<std::unique_ptr<worker>> workers;
    std::atomic<size_t> drained{0};
};

namespace {

constexpr size_t linger_max_bytes = 1024 * 1024;
constexpr gint64 linger_max_microseconds = 2 * G_USEC_PER_SEC;

// Reads and drops what the peer still sends before the connection is closed:
// a peer still sending a request that was refused early (too deep, too large)
// then reads the answer instead of a connection reset. Bounded in bytes and in
// time; stopping the pool ends it at once (shutdown of the read side).
void drain_before_close(int fd)
{
    shutdown(fd, SHUT_WR);
    const gint64 deadline = g_get_monotonic_time() + linger_max_microseconds;
    const struct timeval wait = {0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char sink[4096];
    size_t drained = 0;
    while (drained < linger_max_bytes && g_get_monotonic_time() < deadline)
    {
        ssize_t got = recv(fd, sink, sizeof sink, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        if (got > 0)
            drained += static_cast<size_t>(got);
    }
}

// Whether the peer has sent bytes nobody read: closing now would answer them
// with a reset.
bool input_pending(int fd)
{
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void serve(worker_pool *pool, worker *self)
{
    for (;;)
    {
        int fd;
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            pool->work.wait(lock, [pool] { return pool->stopping || !pool->waiting.empty(); });
            if (pool->stopping)
                return;
            fd = pool->waiting.front();
            pool->waiting.pop_front();
            self->connection = fd;
        }
        connection_state connection = {device_address_of_socket(fd)};
        struct soap *soap = self->soap.get();
        soap->user = &connection;
        soap->socket = fd;
        dispatch_serve_connection(soap);
        const bool drain = worker_pool_needs_drain(connection, soap->error) || input_pending(fd);
        soap->socket = SOAP_INVALID_SOCKET;
        soap->user = nullptr;
        // A connection that ended cleanly (the peer closed it, it idled out,
        // or its last request was read whole) is closed at once: lingering on
        // it would only hold the worker.
        if (drain)
        {
            pool->drained++;
            drain_before_close(fd);
        }
        {
            // Unregistered before closing, so stopping never shuts down a
            // descriptor number that has been reused.
            std::lock_guard<std::mutex> lock(pool->mutex);
            self->connection = -1;
        }
        close(fd);
    }
}

} // namespace

size_t worker_pool_waiting_limit(rlim_t descriptor_limit, int threads)
{
    const size_t workers = threads > 0 ? static_cast<size_t>(threads) : 1;
    const rlim_t reserve = reserved_descriptors + 2 * static_cast<rlim_t>(workers);
    size_t available = max_waiting_connections;
    if (descriptor_limit != RLIM_INFINITY && descriptor_limit < reserve + max_waiting_connections)
        available = descriptor_limit > reserve ? static_cast<size_t>(descriptor_limit - reserve) : 0;
    return std::min(std::max(available, workers), max_waiting_connections);
}

size_t worker_pool_waiting_limit_of(worker_pool *pool)
{
    return pool->waiting_limit;
}

bool worker_pool_needs_drain(const connection_state &connection, int soap_error)
{
    if (connection.unread_input || connection.body_left_unread())
        return true;
    return soap_error != SOAP_OK && soap_error != SOAP_EOF;
}

size_t worker_pool_drained(worker_pool *pool)
{
    return pool->drained.load();
}

worker_pool *worker_pool_start(int threads, GError **error)
{
    auto pool = std::make_unique<worker_pool>();
    struct rlimit descriptors;
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0)
        pool->waiting_limit = worker_pool_waiting_limit(descriptors.rlim_cur, threads);
    for (int i = 0; i < threads; i++)
    {
        auto created = std::make_unique<worker>();
        created->soap.reset(request_context_new());
        if (!created->soap)
        {
            g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot create a SOAP context for a worker");
            worker_pool_stop(pool.release());
            return nullptr;
        }
        wsd_security_attach(created->soap.get());
        pool->workers.push_back(std::move(created));
    }
    for (auto &each : pool->workers)
    {
        try
        {
            each->thread = std::thread(serve, pool.get(), each.get());
        }
        catch (const std::system_error &failure)
        {
            g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot start a worker thread: %s", failure.what());
            worker_pool_stop(pool.release());
            return nullptr;
        }
    }
    return pool.release();
}

void worker_pool_submit(worker_pool *pool, int fd)
{
    bool warn = false;
    unsigned held_back = 0;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        if (!pool->stopping && pool->waiting.size() < pool->waiting_limit)
        {
            pool->waiting.push_back(fd);
            pool->work.notify_one();
            return;
        }
        if (!pool->stopping)
            warn = pool->refusals_logged.allow(g_get_monotonic_time(), &held_back);
    }
    close(fd);
    if (warn && held_back > 0)
        g_warning("too many connections waiting for a worker; one refused (%u more since the last warning)",
                  held_back);
    else if (warn)
        g_warning("too many connections waiting for a worker; one refused");
}

void worker_pool_stop(worker_pool *pool)
{
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->stopping = true;
        for (int fd : pool->waiting)
            close(fd);
        pool->waiting.clear();
        // Reading ends (an idle keep-alive wait returns at once); a request
        // being handled still gets its response written.
        for (auto &each : pool->workers)
            if (each->connection >= 0)
                shutdown(each->connection, SHUT_RD);
        pool->work.notify_all();
    }
    for (auto &each : pool->workers)
        if (each->thread.joinable())
            each->thread.join();
    delete pool;
}
