// The connections of a listener across its threads, on real loopback
// sockets: exact limits, room made by closing the longest-waiting
// connection, and the deadlines the watcher enforces by shutting sockets down.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection_table.h"
#include "loopback.h"

namespace {

// Bounds waits for what must happen; nothing is asserted about speed.
constexpr int wait_milliseconds = 20000;
// Several checks of the watcher: what has not happened by then is not
// going to, when every deadline that could make it is an hour off.
constexpr int quiet_milliseconds = 1000;
constexpr gint64 hour_us = gint64{3600} * G_USEC_PER_SEC;
constexpr gint64 soon_us = 100 * 1000;

// Whether the peer of fd ends the connection within milliseconds.
bool ends_within(int fd, int milliseconds)
{
    pollfd readable = {fd, POLLIN, 0};
    if (poll(&readable, 1, milliseconds) <= 0)
        return false;
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK) <= 0;
}

sockaddr_in address_of(const char *dotted)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &address.sin_addr);
    return address;
}

// Returns once the monotonic clock has moved on: what follows is stamped later.
void next_microsecond()
{
    const gint64 now = g_get_monotonic_time();
    while (g_get_monotonic_time() == now)
    {
    }
}

connection_table_limits far_deadlines(unsigned connections, unsigned per_address)
{
    connection_table_limits limits;
    limits.connections = connections;
    limits.per_address = per_address;
    limits.first_byte_us = hour_us;
    limits.head_us = hour_us;
    limits.idle_us = hour_us;
    limits.request_us = hour_us;
    return limits;
}

// A table over real loopback connections, each admitted on a given shard.
class connection_table_test : public ::testing::Test
{
protected:
    void start(const connection_table_limits &limits, size_t shards)
    {
        server = open_test_listener("127.0.0.1:0");
        g_autoptr(GError) error = nullptr;
        table = connection_table_start(limits, shards, &error);
        ASSERT_NE(table, nullptr) << error->message;
    }

    void TearDown() override
    {
        for (size_t i = 0; i < records.size(); i++)
            if (records[i])
                connection_table_closed(table, records[i]);
        if (table)
            connection_table_stop(table);
        listener_close(&server);
    }

    // Admits a connection from dotted and starts it on the shard the table
    // picks; its index, or -1 when refused.
    int admit(const char *dotted)
    {
        const int index = admit_unstarted(dotted);
        if (index >= 0)
            start_admitted(index);
        return index;
    }

    // Admits a connection from dotted that its shard's thread has not yet
    // taken (start it with start_admitted); its index, or -1 when refused.
    int admit_unstarted(const char *dotted)
    {
        const sockaddr_in address = address_of(dotted);
        auto pair = std::make_unique<connection_pair>();
        connect_pair(server, pair.get());
        const int shard = connection_table_admit(table, reinterpret_cast<const sockaddr *>(&address),
                                                 sizeof address, pair->accepted);
        if (shard < 0)
            return -1;
        shards.push_back(static_cast<size_t>(shard));
        records.push_back(nullptr);
        pairs.push_back(std::move(pair));
        return static_cast<int>(records.size()) - 1;
    }

    void start_admitted(int index)
    {
        records[index] = connection_table_started(table, shards[index], pairs[index]->accepted);
    }

    void close_connection(int index)
    {
        connection_table_closed(table, records[index]);
        records[index] = nullptr;
    }

    int client(int index) const
    {
        return pairs[index]->client;
    }

    listener server;
    connection_table *table = nullptr;
    std::vector<std::unique_ptr<connection_pair>> pairs;
    std::vector<connection_record *> records;
    std::vector<size_t> shards; // the one each connection was admitted on
};

TEST_F(connection_table_test, limits_hold_exactly_across_shards)
{
    start(far_deadlines(4, 2), 2);
    const struct
    {
        const char *address;
        bool admitted;
    } steps[] = {
        {"10.0.0.1", true},
        {"10.0.0.1", true},
        {"10.0.0.1", false}, // its address's limit, counted over both shards
        {"10.0.0.2", true},
        {"10.0.0.3", true},
    };
    for (const auto &step : steps)
        EXPECT_EQ(admit(step.address) >= 0, step.admitted) << step.address;
    EXPECT_EQ(connection_table_count(table).held, 4u);
    // Every one owed an answer or a stream: a newcomer is refused.
    for (size_t i = 0; i < records.size(); i++)
        (i % 2 ? connection_table_answering : connection_table_streaming)(table, records[i]);
    EXPECT_EQ(admit("10.0.0.4"), -1);
    // A closed connection gives its address's slot back, and the next
    // connection goes to the thread it left.
    close_connection(0);
    EXPECT_GE(admit("10.0.0.1"), 0);
    const connection_table_counts counts = connection_table_count(table);
    EXPECT_EQ(counts.held, 4u);
    EXPECT_EQ(counts.refused, 2u);
    EXPECT_EQ(counts.evicted, 0u);
    EXPECT_EQ(counts.started_per_shard, (std::vector<size_t>{3, 2}));
}

TEST_F(connection_table_test, a_newcomer_closes_the_longest_waiting_connection_of_any_shard)
{
    start(far_deadlines(4, 4), 2);
    // Spread over the two shards in turn.
    const int answering = admit("10.0.0.1"); // the oldest, but owed its answer
    const int streaming = admit("10.0.0.1");
    const int oldest_waiting = admit("10.0.0.2");
    const int kept_alive = admit("10.0.0.2");
    connection_table_answering(table, records[answering]);
    connection_table_streaming(table, records[streaming]);
    // Answered after the others arrived: it has waited least.
    connection_table_answering(table, records[kept_alive]);
    connection_table_answered(table, records[kept_alive]);

    const int first = admit("10.0.0.3");
    ASSERT_GE(first, 0);
    EXPECT_TRUE(ends_within(client(oldest_waiting), wait_milliseconds));
    EXPECT_FALSE(ends_within(client(kept_alive), 0));
    // The newcomer itself now waits longer than the next one.
    EXPECT_GE(admit("10.0.0.3"), 0);
    EXPECT_TRUE(ends_within(client(kept_alive), wait_milliseconds));
    EXPECT_FALSE(ends_within(client(first), quiet_milliseconds));
    EXPECT_FALSE(ends_within(client(answering), 0));
    EXPECT_FALSE(ends_within(client(streaming), 0));
    const connection_table_counts counts = connection_table_count(table);
    EXPECT_EQ(counts.held, 4u);
    EXPECT_EQ(counts.evicted, 2u);
    // The closed ones still close as usual; their slots are not given twice.
    close_connection(oldest_waiting);
    close_connection(kept_alive);
    EXPECT_EQ(connection_table_count(table).held, 4u);
}

// A burst can fill the table before its threads take the connections.
TEST_F(connection_table_test, room_goes_by_admission_and_waits_for_connections_not_yet_taken)
{
    start(far_deadlines(2, 4), 2);
    const int oldest = admit_unstarted("10.0.0.1");
    const int younger = admit("10.0.0.1");
    ASSERT_GE(oldest, 0);
    ASSERT_GE(younger, 0);
    // Taken after the younger one: it has still waited longer.
    next_microsecond();
    start_admitted(oldest);
    const int first = admit("10.0.0.2");
    ASSERT_GE(first, 0);
    EXPECT_TRUE(ends_within(client(oldest), wait_milliseconds));
    EXPECT_FALSE(ends_within(client(younger), 0));
    close_connection(younger);
    close_connection(first);
    // Full of connections not yet taken: a newcomer waits for a thread to
    // take one, then closes that one, instead of being refused. The pause
    // lets it arrive first; the table waits far longer.
    const int taken = admit_unstarted("10.0.0.2");
    ASSERT_GE(admit_unstarted("10.0.0.2"), 0);
    const sockaddr_in address = address_of("10.0.0.3");
    connection_pair newcomer;
    connect_pair(server, &newcomer);
    int shard = -1;
    std::thread arriving([&] {
        shard = connection_table_admit(table, reinterpret_cast<const sockaddr *>(&address), sizeof address,
                                       newcomer.accepted);
    });
    poll(nullptr, 0, 50);
    start_admitted(taken);
    arriving.join();
    ASSERT_GE(shard, 0);
    EXPECT_TRUE(ends_within(client(taken), wait_milliseconds));
    connection_table_closed(table, connection_table_started(table, static_cast<size_t>(shard), newcomer.accepted));
    const connection_table_counts counts = connection_table_count(table);
    EXPECT_EQ(counts.evicted, 2u);
    EXPECT_EQ(counts.refused, 0u);
}

TEST_F(connection_table_test, a_slot_admitted_but_never_started_is_freed)
{
    start(far_deadlines(1, 1), 1);
    const sockaddr_in address = address_of("10.0.0.1");
    const auto *raw = reinterpret_cast<const sockaddr *>(&address);
    // The thread could not take it.
    ASSERT_EQ(connection_table_admit(table, raw, sizeof address, 1000), 0);
    connection_table_not_taken(table, 1000);
    EXPECT_EQ(connection_table_count(table).held, 0u);
    // Taken, but closed before it started: its number given out again frees it.
    ASSERT_EQ(connection_table_admit(table, raw, sizeof address, 1001), 0);
    EXPECT_EQ(connection_table_admit(table, raw, sizeof address, 1001), 0);
    EXPECT_EQ(connection_table_count(table).held, 1u);
    connection_table_not_taken(table, 1001);
    // A connection the table never admitted has no record.
    EXPECT_EQ(connection_table_started(table, 0, 1002), nullptr);
    EXPECT_EQ(connection_table_count(table).held, 0u);
}

TEST_F(connection_table_test, deadlines_cut_what_misses_them_and_spare_the_rest)
{
    enum class step
    {
        nothing,
        one_byte,
        one_byte_and_head,
        answering,
        streaming,
        answered,
    };
    const struct
    {
        const char *name;
        gint64 first_byte_us, head_us, idle_us, request_us;
        step done;
        bool cut;
    } cases[] = {
        {"no first byte", soon_us, hour_us, hour_us, hour_us, step::nothing, true},
        {"a first byte in time", soon_us, hour_us, hour_us, hour_us, step::one_byte, false},
        {"a head that does not come", soon_us, soon_us, hour_us, hour_us, step::one_byte, true},
        {"a head in time", soon_us, soon_us, hour_us, hour_us, step::one_byte_and_head, false},
        {"a body that does not come", hour_us, hour_us, hour_us, soon_us, step::one_byte_and_head, true},
        {"being answered", soon_us, soon_us, soon_us, soon_us, step::answering, false},
        {"a stream", soon_us, soon_us, soon_us, soon_us, step::streaming, false},
        // The first-byte deadline is a new connection's; a kept-alive one has the idle timeout.
        {"kept alive, first byte not yet due", soon_us, hour_us, hour_us, hour_us, step::answered, false},
        {"kept alive, next head late", hour_us, soon_us, soon_us, hour_us, step::answered, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        connection_table_limits limits = far_deadlines(8, 8);
        limits.first_byte_us = c.first_byte_us;
        limits.head_us = c.head_us;
        limits.idle_us = c.idle_us;
        limits.request_us = c.request_us;
        start(limits, 1);
        const int index = admit("10.0.0.1");
        ASSERT_GE(index, 0);
        connection_record *record = records[index];
        if (c.done == step::one_byte || c.done == step::one_byte_and_head)
        {
            ASSERT_EQ(send(client(index), "P", 1, MSG_NOSIGNAL), 1);
        }
        if (c.done == step::one_byte_and_head)
            connection_table_head_received(table, record);
        if (c.done == step::answering || c.done == step::answered)
            connection_table_answering(table, record);
        if (c.done == step::answered)
            connection_table_answered(table, record);
        if (c.done == step::streaming)
            connection_table_streaming(table, record);
        EXPECT_EQ(ends_within(client(index), c.cut ? wait_milliseconds : quiet_milliseconds), c.cut);
        // The watcher counts what it cut after cutting it.
        connection_table_counts counts = connection_table_count(table);
        for (int waited = 0; c.cut && counts.expired == 0 && waited < wait_milliseconds; waited += 10)
        {
            poll(nullptr, 0, 10);
            counts = connection_table_count(table);
        }
        EXPECT_EQ(counts.expired, c.cut ? 1u : 0u);
        EXPECT_EQ(counts.held, c.cut ? 0u : 1u);
        TearDown();
        records.clear();
        pairs.clear();
        shards.clear();
        table = nullptr;
    }
}

// A deadline far off: what is owed is counted, never cut short.
TEST_F(connection_table_test, owed_counts_answering_and_unread_input)
{
    start(far_deadlines(8, 8), 2);
    const int answering = admit("10.0.0.1");
    const int idle = admit("10.0.0.1");
    connection_table_answering(table, records[answering]);
    EXPECT_EQ(connection_table_owed(table), 1u);
    // Input waiting behind the answer is owed once.
    ASSERT_EQ(send(client(answering), "x", 1, MSG_NOSIGNAL), 1);
    // Unread input on a waiting connection is owed until read.
    ASSERT_EQ(send(client(idle), "abc", 3, MSG_NOSIGNAL), 3);
    pollfd readable = {pairs[idle]->accepted, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, wait_milliseconds), 1);
    EXPECT_EQ(connection_table_owed(table), 2u);
    char buffer[3];
    ASSERT_EQ(recv(pairs[idle]->accepted, buffer, sizeof buffer, 0), 3);
    connection_table_answered(table, records[answering]);
    ASSERT_EQ(recv(pairs[answering]->accepted, buffer, 1, 0), 1);
    EXPECT_EQ(connection_table_owed(table), 0u);
}

} // namespace
