#include "connection_table.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "wsd_error.h"

namespace {

enum class connection_state
{
    starting,  // admitted, not yet taken by its thread
    waiting,   // for (the rest of) a request: has deadlines, may be closed to make room
    answering, // its request is whole
    streaming, // a long-lived stream
    closing,   // shut down by the table, its slot already passed on
};

} // namespace

struct connection_record
{
    int fd;
    std::string address;    // the key its address is counted under
    bool counted;           // holds a slot (and its address's count)
    size_t shard;
    connection_state state = connection_state::starting;
    gint64 since;           // waiting since: admitted, or the previous answer sent
    bool fresh = true;      // no request answered yet
    bool head_in = false;   // the head of the request waited for has arrived
    bool bytes_seen = false;
    std::list<connection_record>::iterator self;
};

namespace {

// One per serving thread: its thread, the acceptor and the watcher look in
// under its lock.
struct shard
{
    std::mutex lock;
    // Starting and waiting, in order of since: the longest-waiting first.
    std::list<connection_record> waiting;
    std::list<connection_record> others;
    size_t started = 0;
    size_t live = 0; // connections on the shard, under the admission lock
};

// How often deadlines are looked at: a late connection lives at most this much longer.
constexpr auto check_interval = std::chrono::milliseconds(200);
// How long a newcomer to a full table waits for connections its threads have
// not yet taken: a burst fills the table faster than they take it, and until
// then nothing in it can give way. Accepting pauses meanwhile, so the
// descriptors stay within the limit.
constexpr auto start_wait = std::chrono::seconds(1);

} // namespace

struct connection_table
{
    connection_table_limits limits;
    std::unique_ptr<shard[]> shards;
    size_t shard_count;

    // Admission: the counts, for every shard. Taken before a shard's lock,
    // never while holding one.
    std::mutex admission;
    size_t held = 0;
    std::unordered_map<std::string, unsigned> per_address;
    std::unordered_map<int, connection_record *> starting; // by socket
    std::condition_variable room; // a connection started, or a slot freed
    size_t evicted = 0;
    size_t expired = 0;
    size_t refused = 0;

    std::mutex watch_lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;
};

namespace {

// The address alone, without the port: what the per-address limit counts.
std::string address_key(const sockaddr *address, socklen_t length)
{
    if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return std::string(reinterpret_cast<const char *>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    if (address && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        return std::string(reinterpret_cast<const char *>(&v6->sin6_addr), sizeof v6->sin6_addr);
    }
    return {};
}

// Under the admission lock.
void give_back_slot(connection_table *table, const std::string &address)
{
    table->held--;
    auto found = table->per_address.find(address);
    if (found != table->per_address.end() && --found->second == 0)
        table->per_address.erase(found);
}

// Under the record's shard lock: the descriptor is still the connection's own.
void shut_down(shard *home, connection_record *record)
{
    shutdown(record->fd, SHUT_RDWR);
    record->state = connection_state::closing;
    home->others.splice(home->others.end(), home->waiting, record->self);
}

// Under the shard's lock: its longest-waiting connection that has started
// (one not yet taken by its thread may not be the thread's descriptor yet).
connection_record *longest_waiting_started(shard *home)
{
    for (connection_record &each : home->waiting)
        if (each.state == connection_state::waiting)
            return &each;
    return nullptr;
}

// Under the admission lock: closes the connection that has waited longest
// without a complete request, in any shard. FALSE when there is none.
bool evict_longest_waiting(connection_table *table)
{
    // A shard's oldest may start being answered between looking and taking:
    // then look again, a bounded number of times.
    for (int attempt = 0; attempt < 3; attempt++)
    {
        shard *oldest = nullptr;
        gint64 oldest_since = G_MAXINT64;
        for (size_t i = 0; i < table->shard_count; i++)
        {
            std::lock_guard<std::mutex> guard(table->shards[i].lock);
            const connection_record *candidate = longest_waiting_started(&table->shards[i]);
            if (candidate && candidate->since < oldest_since)
            {
                oldest = &table->shards[i];
                oldest_since = candidate->since;
            }
        }
        if (!oldest)
            return false;
        std::lock_guard<std::mutex> guard(oldest->lock);
        connection_record *victim = longest_waiting_started(oldest);
        if (!victim)
            continue;
        shut_down(oldest, victim);
        if (victim->counted)
            give_back_slot(table, victim->address);
        victim->counted = false;
        table->evicted++;
        return true;
    }
    return false;
}

bool nothing_received(int fd)
{
    tcp_info info = {};
    socklen_t length = sizeof info;
    // Bytes libmicrohttpd has already read count: the kernel's total.
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received &&
           info.tcpi_bytes_received == 0;
}

bool past_deadline(const connection_table_limits &limits, connection_record *record, gint64 now)
{
    const gint64 waited = now - record->since;
    if (waited >= limits.request_us)
        return true;
    if (record->head_in)
        return false;
    if (waited >= (record->fresh ? limits.first_byte_us : limits.idle_us) + limits.head_us)
        return true;
    if (record->fresh && !record->bytes_seen && waited >= limits.first_byte_us)
    {
        if (nothing_received(record->fd))
            return true;
        record->bytes_seen = true;
    }
    return false;
}

// Shuts down the connections of one shard past a deadline; the addresses
// whose slots they held go to freed.
void expire_late(connection_table *table, shard *home, gint64 now, std::vector<std::string> *freed)
{
    std::lock_guard<std::mutex> guard(home->lock);
    for (auto each = home->waiting.begin(); each != home->waiting.end();)
    {
        connection_record *record = &*each++;
        // Its deadlines count from admission: they are looked at once it starts.
        if (record->state == connection_state::starting || !past_deadline(table->limits, record, now))
            continue;
        shut_down(home, record);
        if (record->counted)
            freed->push_back(record->address);
        record->counted = false;
    }
}

void watch(connection_table *table)
{
    std::unique_lock<std::mutex> guard(table->watch_lock);
    while (!table->stopping)
    {
        table->wake.wait_for(guard, check_interval);
        const gint64 now = g_get_monotonic_time();
        std::vector<std::string> freed;
        for (size_t i = 0; i < table->shard_count; i++)
            expire_late(table, &table->shards[i], now, &freed);
        if (freed.empty())
            continue;
        std::lock_guard<std::mutex> counts(table->admission);
        for (const std::string &address : freed)
            give_back_slot(table, address);
        table->expired += freed.size();
        table->room.notify_all();
    }
}

shard *home_of(connection_table *table, const connection_record *record)
{
    return &table->shards[record->shard];
}

} // namespace

connection_table *connection_table_start(const connection_table_limits &limits, size_t shards, GError **error)
{
    auto table = std::make_unique<connection_table>();
    table->limits = limits;
    table->shard_count = shards;
    table->shards = std::make_unique<shard[]>(shards);
    try
    {
        table->watcher = std::thread(watch, table.get());
    }
    catch (const std::system_error &failure)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot start the connection deadline watcher: %s",
                    failure.what());
        return nullptr;
    }
    return table.release();
}

void connection_table_stop(connection_table *table)
{
    {
        std::lock_guard<std::mutex> guard(table->watch_lock);
        table->stopping = true;
    }
    table->wake.notify_all();
    table->watcher.join();
    delete table;
}

namespace {

// Under the admission lock: the shard with the fewest connections.
size_t least_loaded(connection_table *table)
{
    size_t chosen = 0;
    for (size_t i = 1; i < table->shard_count; i++)
        if (table->shards[i].live < table->shards[chosen].live)
            chosen = i;
    return chosen;
}

// Under the admission lock: forgets a record its thread never took.
void forget_starting(connection_table *table, connection_record *record)
{
    shard *home = home_of(table, record);
    give_back_slot(table, record->address);
    home->live--;
    table->starting.erase(record->fd);
    std::lock_guard<std::mutex> guard(home->lock);
    home->waiting.erase(record->self);
}

// Under the admission lock (held by guard): makes room in a full table, or
// FALSE when every connection in it is owed an answer or is a stream, or
// those not yet taken by their threads are still not when waiting ends.
bool make_room(connection_table *table, std::unique_lock<std::mutex> &guard)
{
    const auto give_up = std::chrono::steady_clock::now() + start_wait;
    while (table->held >= table->limits.connections)
    {
        if (evict_longest_waiting(table))
            return true;
        if (table->starting.empty() || table->room.wait_until(guard, give_up) == std::cv_status::timeout)
            return false;
    }
    return true;
}

} // namespace

int connection_table_admit(connection_table *table, const sockaddr *address, socklen_t length, int fd)
{
    std::string key = address_key(address, length);
    std::unique_lock<std::mutex> guard(table->admission);
    // Its number given out again: the socket it was is closed.
    auto stale = table->starting.find(fd);
    if (stale != table->starting.end())
        forget_starting(table, stale->second);
    auto found = table->per_address.find(key);
    const bool address_full = found != table->per_address.end() && found->second >= table->limits.per_address;
    if (address_full || !make_room(table, guard))
    {
        table->refused++;
        return -1;
    }
    table->held++;
    table->per_address[key]++;
    const size_t chosen = least_loaded(table);
    shard *home = &table->shards[chosen];
    home->live++;
    std::lock_guard<std::mutex> shard_guard(home->lock);
    // Taken under the shard's lock, so that its waiting list stays in order.
    const gint64 now = g_get_monotonic_time();
    home->waiting.push_back({fd, std::move(key), true, chosen, connection_state::starting, now, true, false, false, {}});
    connection_record *record = &home->waiting.back();
    record->self = std::prev(home->waiting.end());
    table->starting[fd] = record;
    return static_cast<int>(chosen);
}

void connection_table_not_taken(connection_table *table, int fd)
{
    std::lock_guard<std::mutex> guard(table->admission);
    auto found = table->starting.find(fd);
    if (found != table->starting.end())
        forget_starting(table, found->second);
}

connection_record *connection_table_started(connection_table *table, size_t shard_index, int fd)
{
    std::lock_guard<std::mutex> guard(table->admission);
    auto found = table->starting.find(fd);
    if (found == table->starting.end() || found->second->shard != shard_index)
        return nullptr;
    connection_record *record = found->second;
    table->starting.erase(found);
    shard *home = &table->shards[shard_index];
    std::lock_guard<std::mutex> shard_guard(home->lock);
    record->state = connection_state::waiting;
    home->started++;
    table->room.notify_all();
    return record;
}

void connection_table_closed(connection_table *table, connection_record *record)
{
    if (!record)
        return;
    shard *home = home_of(table, record);
    std::string address;
    bool counted;
    {
        std::lock_guard<std::mutex> guard(home->lock);
        counted = record->counted;
        address = std::move(record->address);
        std::list<connection_record> &list = record->state == connection_state::waiting ? home->waiting : home->others;
        list.erase(record->self);
    }
    std::lock_guard<std::mutex> guard(table->admission);
    home->live--;
    if (counted)
    {
        give_back_slot(table, address);
        table->room.notify_all();
    }
}

void connection_table_head_received(connection_table *table, connection_record *record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> guard(home_of(table, record)->lock);
    record->head_in = true;
}

void connection_table_answering(connection_table *table, connection_record *record)
{
    if (!record)
        return;
    shard *home = home_of(table, record);
    std::lock_guard<std::mutex> guard(home->lock);
    if (record->state != connection_state::waiting)
        return;
    record->state = connection_state::answering;
    home->others.splice(home->others.end(), home->waiting, record->self);
}

void connection_table_answered(connection_table *table, connection_record *record)
{
    if (!record)
        return;
    shard *home = home_of(table, record);
    std::lock_guard<std::mutex> guard(home->lock);
    if (record->state != connection_state::waiting && record->state != connection_state::answering)
        return;
    std::list<connection_record> &from = record->state == connection_state::waiting ? home->waiting : home->others;
    home->waiting.splice(home->waiting.end(), from, record->self);
    record->state = connection_state::waiting;
    record->since = g_get_monotonic_time();
    record->fresh = false;
    record->head_in = false;
}

void connection_table_streaming(connection_table *table, connection_record *record)
{
    if (!record)
        return;
    shard *home = home_of(table, record);
    std::lock_guard<std::mutex> guard(home->lock);
    if (record->state == connection_state::waiting)
        home->others.splice(home->others.end(), home->waiting, record->self);
    if (record->state == connection_state::waiting || record->state == connection_state::answering)
        record->state = connection_state::streaming;
}

size_t connection_table_owed(connection_table *table)
{
    size_t owed = 0;
    for (size_t i = 0; i < table->shard_count; i++)
    {
        shard *home = &table->shards[i];
        std::lock_guard<std::mutex> guard(home->lock);
        for (const connection_record &each : home->others)
            if (each.state == connection_state::answering)
                owed++;
        for (const connection_record &each : home->waiting)
        {
            int unread = 0;
            if (each.state == connection_state::waiting && ioctl(each.fd, FIONREAD, &unread) == 0 && unread > 0)
                owed++;
        }
    }
    return owed;
}

connection_table_counts connection_table_count(connection_table *table)
{
    connection_table_counts counts;
    {
        std::lock_guard<std::mutex> guard(table->admission);
        counts.held = table->held;
        counts.expired = table->expired;
        counts.evicted = table->evicted;
        counts.refused = table->refused;
    }
    for (size_t i = 0; i < table->shard_count; i++)
    {
        std::lock_guard<std::mutex> guard(table->shards[i].lock);
        counts.started_per_shard.push_back(table->shards[i].started);
    }
    return counts;
}
