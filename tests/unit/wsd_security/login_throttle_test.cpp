// The failed-login throttle, with the clock given explicitly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "login_throttle.h"

namespace {

constexpr gint64 second = G_USEC_PER_SEC;
constexpr gint64 start = (gint64)1000 * second;
const char client[] = "192.0.2.7";

void fail_times(login_throttle &t, const char *address, unsigned count, gint64 now)
{
    for (unsigned i = 0; i < count; i++)
        login_throttle_failed(&t, address, now);
}

// Each failure waits out the block the one before brought, as a client that
// is turned away while blocked would.
TEST(login_throttle_test, five_free_failures_then_doubling_delays_up_to_eight_seconds)
{
    login_throttle t(16);
    gint64 now = start;
    for (int i = 0; i < 5; i++)
    {
        login_throttle_failed(&t, client, now);
        EXPECT_EQ(login_throttle_wait(&t, client, now), 0u) << "failure " << i + 1;
    }
    for (unsigned expected : {1u, 2u, 4u, 8u, 8u, 8u})
    {
        login_throttle_failed(&t, client, now);
        EXPECT_EQ(login_throttle_wait(&t, client, now), expected);
        now += expected * second;
        EXPECT_EQ(login_throttle_wait(&t, client, now), 0u);
    }
}

TEST(login_throttle_test, wait_counts_down_and_rounds_up)
{
    login_throttle t(16);
    fail_times(t, client, 8, start); // blocked for 4 s
    struct
    {
        gint64 elapsed;
        unsigned wait;
    } cases[] = {
        {0, 4}, {1, 4}, {second - 1, 4}, {second, 3}, {3 * second, 1}, {4 * second - 1, 1}, {4 * second, 0},
    };
    for (const auto &row : cases)
        EXPECT_EQ(login_throttle_wait(&t, client, start + row.elapsed), row.wait) << row.elapsed;
}

TEST(login_throttle_test, success_forgets_the_failures)
{
    login_throttle t(16);
    fail_times(t, client, 7, start);
    ASSERT_GT(login_throttle_wait(&t, client, start), 0u);
    login_throttle_succeeded(&t, client);
    EXPECT_EQ(login_throttle_wait(&t, client, start), 0u);
    EXPECT_TRUE(t.records.empty());
    EXPECT_TRUE(t.by_last_failure.empty());
    // Five free failures again.
    fail_times(t, client, 5, start);
    EXPECT_EQ(login_throttle_wait(&t, client, start), 0u);
    login_throttle_failed(&t, client, start);
    EXPECT_EQ(login_throttle_wait(&t, client, start), 1u);
}

// Matching is exact: a neighbouring or differently spelt address is another client.
TEST(login_throttle_test, only_the_failing_address_is_slowed)
{
    login_throttle t(16);
    fail_times(t, client, 20, start);
    for (const char *other : {"192.0.2.70", "192.0.2.8", "2001:db8::7", "::ffff:192.0.2.7", "127.0.0.1"})
    {
        EXPECT_EQ(login_throttle_wait(&t, other, start), 0u) << other;
        login_throttle_succeeded(&t, other);
    }
    EXPECT_EQ(login_throttle_wait(&t, client, start), 8u);
}

TEST(login_throttle_test, record_is_forgotten_ten_minutes_after_the_last_failure)
{
    login_throttle t(16);
    fail_times(t, client, 9, start);
    // A later failure restarts the ten minutes.
    gint64 last = start + 60 * second;
    login_throttle_failed(&t, client, last);
    EXPECT_EQ(login_throttle_wait(&t, client, last + 600 * second - 1), 0u);
    login_throttle_failed(&t, "198.51.100.1", last + 600 * second - 1);
    ASSERT_EQ(t.records.count(client), 1u);

    EXPECT_EQ(login_throttle_wait(&t, client, last + 600 * second), 0u);
    EXPECT_EQ(t.records.count(client), 0u);
    // Free failures again, as for a new client.
    fail_times(t, client, 5, last + 600 * second);
    EXPECT_EQ(login_throttle_wait(&t, client, last + 600 * second), 0u);
}

TEST(login_throttle_test, full_table_forgets_the_oldest_last_failure)
{
    const size_t capacity = 8;
    login_throttle t(capacity);
    std::vector<std::string> addresses;
    for (size_t i = 0; i < 3 * capacity; i++)
        addresses.push_back("10.0.0." + std::to_string(i));

    fail_times(t, addresses[0].c_str(), 9, start);
    for (size_t i = 1; i < addresses.size(); i++)
    {
        login_throttle_failed(&t, addresses[i].c_str(), start + (gint64)i);
        EXPECT_LE(t.records.size(), capacity);
        EXPECT_EQ(t.by_last_failure.size(), t.records.size());
    }
    // The first address was the oldest and went; the newest ones are still there.
    EXPECT_EQ(login_throttle_wait(&t, addresses[0].c_str(), start), 0u);
    EXPECT_EQ(t.records.count(addresses[0]), 0u);
    for (size_t i = addresses.size() - capacity; i < addresses.size(); i++)
        EXPECT_EQ(t.records.count(addresses[i]), 1u) << addresses[i];

    // A tracked address that keeps failing is slowed as before.
    const char *newest = addresses.back().c_str();
    fail_times(t, newest, 5, start + 100);
    EXPECT_EQ(login_throttle_wait(&t, newest, start + 100), 1u);
    EXPECT_EQ(t.records.size(), capacity);
}

// Failures at the same instant, as from parallel connections, count each.
TEST(login_throttle_test, failures_at_one_instant_all_count)
{
    login_throttle t(16);
    fail_times(t, client, 6, start);
    EXPECT_EQ(login_throttle_wait(&t, client, start), 1u);
    EXPECT_EQ(t.by_last_failure.size(), 1u);
    EXPECT_EQ(login_throttle_wait(&t, client, start + 600 * second), 0u);
    EXPECT_TRUE(t.by_last_failure.empty());
}

} // namespace
