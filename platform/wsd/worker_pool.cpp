#include "worker_pool.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "wsd_error.h"

namespace {

// Connections waiting for a worker beyond this are refused, so a flood of
// connections cannot grow the queue without bound.
constexpr size_t max_waiting_connections = 1024;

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
    bool stopping = false;
    std::vector<std::unique_ptr<worker>> workers;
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
        soap->socket = SOAP_INVALID_SOCKET;
        soap->user = nullptr;
        drain_before_close(fd);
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

worker_pool *worker_pool_start(int threads, GError **error)
{
    auto pool = std::make_unique<worker_pool>();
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
    bool stopping;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        stopping = pool->stopping;
        if (!stopping && pool->waiting.size() < max_waiting_connections)
        {
            pool->waiting.push_back(fd);
            pool->work.notify_one();
            return;
        }
    }
    if (!stopping)
        g_warning("too many connections waiting for a worker; one refused");
    close(fd);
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
